"""Making packages in the page: byte for byte what the command line makes from pictures at
the target size, close to it for pictures that must be scaled, and the window's errors."""
import itertools
import unittest

import browser
from selenium.webdriver.common.keys import Keys


class GenerateTest(browser.PageTest):
    def test_pictures_at_the_target_size_give_the_command_lines_bytes(self):
        for orientation, (width, height) in (("vertical", (320, 365)), ("horizontal", (435, 250))):
            picture = browser.write_picture(self.folder, f"exact-{orientation}.png", width, height)
            for index, (invert, swap, dither) in enumerate(itertools.product(("on", "off"), ("on", "off"), ("off", "floyd"))):
                with self.subTest(orientation=orientation, invert=invert, swap=swap, dither=dither):
                    # Both ways in: the file input and a drop.
                    if index % 2:
                        self.page.drop(picture)
                        self.page.wait_for_status("")
                    else:
                        self.page.load(picture)
                    self.assertEqual(self.page.status(), "Image loaded.")
                    self.page.choose(orientation, invert, swap, dither)
                    status, package = self.page.generate()
                    self.assertEqual(status, "Saved Backdrop01H.pkg.")
                    expected = browser.cli_package(self.folder, picture, orientation, "Backdrop01H", invert, swap, dither)
                    self.assertEqual(package, expected)

    def test_a_turned_jpeg_is_drawn_upright_as_the_command_line_draws_it(self):
        # Stored on its side, 365 x 320 turned a quarter clockwise is the vertical target.
        # Without the turn it would have to be scaled, and no longer come out byte for byte.
        picture = browser.jpeg_turned(self.folder, "turned.jpg", 365, 320, browser.pattern, 6)
        self.page.load(picture)
        self.page.choose("vertical", "on", "off", "off")
        _, package = self.page.generate()
        self.assertEqual(package, browser.cli_package(self.folder, picture, dither="off"))

    def test_the_stored_tone_controls_give_the_command_lines_bytes(self):
        picture = browser.write_picture(self.folder, "exact-tone.png", 320, 365)
        keys = ["toneBrightness", "toneContrast", "toneGamma", "toneAutoLevels"]
        forget = "arguments[0].forEach((key) => localStorage.removeItem(key))"
        self.addCleanup(self.page.driver.execute_script, forget, keys)
        for stored, options in (
                (["20", "-30", "1.5", "true"],
                 ["--brightness", "20", "--contrast", "-30", "--gamma", "1.5", "--auto-levels"]),
                # Values no control writes are read as the window reads them.
                (["12.5", "-101", "0x2", "0"], []),
                ([" +7", "-3 ", "2e-1", "yes"],
                 ["--brightness", "7", "--contrast", "-3", "--gamma", "0.2", "--auto-levels"])):
            with self.subTest(stored=stored):
                self.page.driver.execute_script(
                    "arguments[0].forEach((key, i) => localStorage.setItem(key, arguments[1][i]))", keys, stored)
                self.page.open()
                self.page.load(picture)
                self.page.choose("vertical", "on", "off", "off")
                _, package = self.page.generate()
                self.assertEqual(package, browser.cli_package(self.folder, picture, dither="off", tone=options))

    def test_the_newton_view_shows_what_the_package_holds(self):
        picture = browser.write_picture(self.folder, "exact-view.png", 435, 250)
        self.page.load(picture)
        self.page.choose("horizontal", "on", "on", "floyd")
        self.page.element("previewModeNewton").click()
        shown = bytes(self.page.driver.execute_script("""
            const canvas = document.getElementById("preview");
            const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            return Array.from(rgba.filter((_, i) => i % 4 === 0));"""))
        self.page.element("previewModeColour").click()
        package = browser.cli_package(self.folder, picture, "horizontal", swap="on")
        self.assertEqual(shown, browser.package_grays(self.folder, package))

    def test_the_keyboard_alone_generates_and_shows_the_template_report(self):
        self.page.load(browser.write_picture(self.folder, "keys.png", 320, 365))
        self.addCleanup(self.page.type_name, "Backdrop01H")
        field = self.page.element("packageName")
        field.send_keys(Keys.END, "2")
        self.assertEqual(field.get_attribute("value"), "Backdrop01H2")
        self.page.driver.execute_script("document.getElementById('statusText').textContent = ''")
        field.send_keys(Keys.CONTROL, Keys.RETURN)
        self.assertEqual(self.page.wait_for_status(""), "Saved Backdrop01H2.pkg.")
        field.send_keys(Keys.CONTROL, "i")
        self.assertTrue(self.page.element("templateSheet").is_displayed())
        self.page.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertFalse(self.page.element("templateSheet").is_displayed())

    def test_scaled_photos_are_within_one_gray_level_of_the_command_line(self):
        # A smooth photograph-like picture, larger than either target and of neither's shape.
        def photo(x, y):
            r = (x * x // 700 + y // 3) % 256
            return (r, (x + 2 * y) // 9 % 256, (255 - (x - 600) ** 2 // 900 - y // 7) % 256)

        picture = browser.write_picture(self.folder, "photo.png", 1200, 900, photo)
        self.page.load(picture)
        for orientation in ("vertical", "horizontal"):
            with self.subTest(orientation=orientation):
                self.page.choose(orientation, "on", "off", "off")
                _, package = self.page.generate()
                expected = browser.cli_package(self.folder, picture, orientation, dither="off")
                ours = browser.package_grays(self.folder, package)
                theirs = browser.package_grays(self.folder, expected)
                close = sum(abs(a - b) <= 17 for a, b in zip(ours, theirs)) / len(ours)
                same = sum(a == b for a, b in zip(ours, theirs)) / len(ours)
                print(f"{orientation}: {same:.2%} of pixels equal, {close:.2%} within one gray level")
                self.assertGreaterEqual(close, 0.99)

    def test_pictures_the_page_cannot_open_are_refused_and_the_picture_stays(self):
        self.page.load(browser.write_picture(self.folder, "kept.png", 320, 365))
        text = self.folder / "notes.txt"
        text.write_text("not a picture\n")
        tiff = self.folder / "scan.tif"
        tiff.write_bytes(b"II*\0" + bytes(100))
        huge = self.folder / "huge.png"
        huge.write_bytes(browser.huge_png(12000, 9000))
        for path, status in (
                (text, "Could not read image. notes.txt: not a picture this browser can read."),
                (tiff, "Could not read image. scan.tif: a TIFF picture, which browsers cannot open; "
                       "save it as PNG or JPEG first."),
                (huge, "Could not read image. huge.png: 12000x9000 pixels, more than the 100 megapixels "
                       "this page opens.")):
            with self.subTest(picture=path.name):
                self.page.drop(path)
                self.assertEqual(self.page.wait_for_status(""), status)
                self.assertEqual(self.page.element("selectedFile").text, "kept.png")
                self.assertEqual(self.page.element("imageIndicator").text, "Image: OK")


if __name__ == "__main__":
    unittest.main()
