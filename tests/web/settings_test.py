"""The window's settings in the browser's local storage, under the window's keys, with the
window's reading rules and its restore when the page opens."""
import unittest

import browser
from selenium.webdriver.support.ui import Select


class SettingsTest(browser.PageTest):
    def stored(self):
        return self.page.driver.execute_script("return Object.assign({}, localStorage)")

    def wait_stored(self, key, value):
        # A details element's toggle event comes as a task after the click, not within it.
        self.page.wait(lambda d: d.execute_script("return localStorage.getItem(arguments[0])", key) == value)

    def reopen_with(self, stored):
        self.page.driver.execute_script(
            "localStorage.clear(); Object.entries(arguments[0]).forEach(([k, v]) => localStorage.setItem(k, v))",
            stored)
        self.page.open()

    def test_a_first_start_writes_nothing(self):
        self.reopen_with({})
        self.assertEqual(self.stored(), {})
        self.assertTrue(self.page.element("advancedOptions").get_attribute("open"))
        self.assertEqual(self.page.status(), "Ready.")
        self.assertEqual(self.page.element("packageName").get_attribute("value"), "Backdrop01H")
        self.assertEqual(self.page.element("nameCounter").text, "11/12")
        self.assertEqual(self.page.element("selectedFile").text, "None")
        self.assertFalse(self.page.element("generateButton").is_enabled())
        # Everything it needs is inside the one file.
        self.assertEqual(self.page.driver.execute_script(
            "return performance.getEntriesByType('resource').map((r) => r.name)"), [])

    def test_choices_are_kept_under_the_windows_keys_and_restored(self):
        self.reopen_with({})
        self.page.choose("horizontal", "off", "on", "off")
        self.page.type_name("Harbour")
        self.page.element("advancedToggle").click()
        self.wait_stored("advancedOpen", "false")
        self.assertEqual(self.stored(), {
            "orientationRaw": "horizontal", "displayName": "Harbour", "invertGrayscale": "false",
            "swapNibbles": "true", "ditherModeRaw": "off", "advancedOpen": "false"})
        self.page.open()
        # A stored "horizontal" is an orientation change when the page opens; the advanced
        # options stay as they were left (collapsed, so their choices are read as text).
        self.assertEqual(self.page.status(), "Orientation changed.")
        self.assertTrue(self.page.element("orientationHorizontal").is_selected())
        self.assertEqual(self.page.element("targetSize").text, "435x250")
        self.assertEqual(self.page.element("packageName").get_attribute("value"), "Harbour")
        def shown(select):
            return Select(self.page.element(select)).first_selected_option.get_attribute("textContent")

        self.assertEqual([shown("invertGrayscale"), shown("swapNibbles"), shown("dithering")], ["Off", "On", "Off"])
        self.assertIsNone(self.page.element("advancedOptions").get_attribute("open"))
        self.assertEqual(self.stored()["advancedOpen"], "false")
        self.page.element("advancedToggle").click()
        self.wait_stored("advancedOpen", "true")

    def test_stored_values_no_control_writes_read_as_the_defaults(self):
        self.reopen_with({"orientationRaw": "Horizontal", "ditherModeRaw": "OFF",
                          "displayName": "A name far longer than twelve"})
        self.assertEqual(self.page.status(), "Ready.")
        self.assertTrue(self.page.element("orientationVertical").is_selected())
        self.assertEqual(Select(self.page.element("dithering")).first_selected_option.text, "Floyd–Steinberg")
        # Shown as stored; the counter stops at 12.
        self.assertEqual(self.page.element("packageName").get_attribute("value"), "A name far longer than twelve")
        self.assertEqual(self.page.element("nameCounter").text, "12/12")
        self.assertEqual(self.stored()["orientationRaw"], "Horizontal")

    def test_some_dev_stuff_shows_the_report_info_shows(self):
        self.reopen_with({})
        self.page.choose("horizontal", "on", "off", "off")
        self.page.type_name("Harbour")
        self.page.element("devButton").click()
        self.assertEqual(self.page.status(), "Template info ready.")
        shown = self.page.driver.execute_script("""
            const sheet = document.getElementById("templateSheet");
            return [sheet.open, sheet.querySelector("h2").textContent,
                    [...sheet.querySelectorAll("dt")].map((dt) => dt.textContent + ": " + dt.nextElementSibling.textContent)];""")
        info = browser.cli("info", "--orientation", "horizontal", "--name", "Harbour", "--dither", "off").stdout
        title, *rows = info.splitlines()
        self.assertEqual(shown[:2], [True, title])
        identifier = "Identifier example (random): A!:"
        self.assertEqual([r for r in shown[2] if not r.startswith(identifier)],
                         [r for r in rows if not r.startswith(identifier)])
        self.assertIn(identifier + browser.IDENTIFIER, shown[2])

    def named_nodes(self):
        nodes = self.page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        return {(node.get("role", {}).get("value"), node.get("name", {}).get("value")) for node in nodes}

    def test_screen_readers_find_the_controls_by_the_windows_names(self):
        self.reopen_with({})
        named = self.named_nodes()
        for role, name in (
                ("button", "Upload image"), ("radiogroup", "Picture orientation"),
                ("radio", "Vertical"), ("radio", "Horizontal"), ("textbox", "Package name"),
                ("progressbar", "Package name length"), ("combobox", "Invert grayscale"),
                ("combobox", "Swap nibbles"), ("combobox", "Dithering"),
                ("radiogroup", "Preview view"), ("image", "Final crop preview, 320 by 365"),
                ("slider", "Zoom"), ("button", "Generate Package"), ("status", "")):
            self.assertIn((role, name), named)
        # The preview says which view it shows.
        self.page.load(browser.write_picture(self.folder, "named.png", 64, 48))
        self.page.element("previewModeNewton").click()
        self.assertIn(("image", "Newton view preview, 320 by 365"), self.named_nodes())


if __name__ == "__main__":
    unittest.main()
