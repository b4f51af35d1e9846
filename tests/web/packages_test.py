"""A package dropped on the page: the facts `kestrelbay-cli inspect` shows and the verdict of
`check`, for packages of other Newton tools, a backdrop and damaged ones."""
import os
import subprocess
import unittest

import browser


class PackagesTest(browser.PageTest):
    def packages(self):
        third_party = self.folder / "third-party"
        third_party.mkdir()
        subprocess.run([os.environ["KB_WRITE_TEST_PACKAGES"], third_party], check=True)
        picture = browser.write_picture(self.folder, "exact.png", 320, 365)
        backdrop = browser.cli_package(self.folder, picture)
        damaged = {
            "cut-short.pkg": backdrop[:-100],
            "bad-ref.pkg": backdrop[:0x80] + b"\x7f\xff\xff\xf1" + backdrop[0x84:],
            "no-signature.pkg": b"packagX" + backdrop[7:],
            "not-a-package.pkg": b"hello\n",
            "backdrop.pkg": backdrop,
            "backdrop-renamed.bin": backdrop,  # a package by its signature alone
        }
        for name, data in damaged.items():
            (self.folder / name).write_bytes(data)
        return sorted(third_party.iterdir()) + [self.folder / name for name in damaged]

    def shown(self, element_id):
        return self.page.element(element_id).get_attribute("textContent")

    def test_dropped_packages_show_what_inspect_and_check_say(self):
        for path in self.packages():
            with self.subTest(package=path.name):
                self.page.driver.execute_script(
                    "document.getElementById('packageFacts').textContent = ''")
                self.page.drop(path)
                self.page.wait(lambda d: self.shown("packageFacts") != "")
                os.chdir(path.parent)
                inspect = browser.cli("inspect", path.name, check=False).stdout
                check = browser.cli("check", path.name, check=False)
                self.assertEqual(self.shown("packageFacts"), inspect)
                self.assertEqual(self.shown("packageCheck"), check.stdout)
                expected_status = f"{path.name}: ok" if check.returncode == 0 else check.stdout.splitlines()[0]
                self.assertEqual(self.page.status(), expected_status)


if __name__ == "__main__":
    unittest.main()
