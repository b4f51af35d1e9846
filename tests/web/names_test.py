"""The package-name limit of 12 user-perceived characters: the page accepts the name the
command line accepts and writes the same package under the same file name."""
import unittest

import browser

NAMES = [
    # (what is typed, trimmed to 12 characters?)
    ("Cafe\u0301 cre\u0300me bru\u0302le\u0301e", True),  # combining accents
    ("a\u0308\u0301\u0323" * 12, False),  # a letter with three marks, twelve times
    ("\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7" * 6 + "\U0001F1E9\U0001F1EA", True),  # 13 flags
    ("\U0001F44D\U0001F3FD" * 12, False),  # thumbs up with a skin tone modifier
    ("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466" * 3 + "family" * 2, True),
    ("\uD55C\uAD6D\uC5B4 \u1112\u1161\u11AB\u1100\u116E\u11A8" * 3, True),  # Hangul, precomposed and jamo
    ("  a/b:c?d  ", False),  # trimmed of spaces and forbidden characters in the file name only
]


class NamesTest(browser.PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.picture = browser.write_picture(cls.folder, "exact.png", 320, 365)
        cls.page.load(cls.picture)

    def test_names_are_cut_as_the_command_line_cuts_them(self):
        for typed, trimmed in NAMES:
            with self.subTest(name=typed):
                self.page.driver.execute_script("document.getElementById('statusText').textContent = ''")
                self.page.type_name(typed)
                status = self.page.status()
                self.assertEqual(status, "Package name trimmed to 12 characters." if trimmed else "")
                status, package = self.page.generate()

                out = self.folder / "cli-out"
                out.mkdir(exist_ok=True)
                for old in out.iterdir():
                    old.unlink()
                result = browser.cli("generate", "--name", typed, "--identifier", browser.IDENTIFIER,
                                     "-o", out, self.picture)
                self.assertEqual("trimmed to 12 characters" in result.stderr, trimmed)
                cli_file = next(out.iterdir())
                self.assertEqual(status, f"Saved {cli_file.name}.")
                self.assertEqual(package, cli_file.read_bytes())

    def test_a_name_of_white_space_alone_cannot_be_generated(self):
        for typed, usable in (("\u3000 \u2028", False), (" x ", True)):
            with self.subTest(name=typed):
                self.page.type_name(typed)
                self.assertEqual(self.page.element("generateButton").is_enabled(), usable)
                self.assertEqual(self.page.element("nameHint").is_displayed(), not usable)


if __name__ == "__main__":
    unittest.main()
