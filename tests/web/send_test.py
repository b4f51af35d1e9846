"""Send to Newton in the page: the core's install session over a stand-in serial port to the
project's fake Newton, compiled to WebAssembly."""
import os
import pathlib
import unittest

import browser

FAKE_NEWTON = pathlib.Path(os.environ["KB_WEB_PAGE"]).parent / "fake-newton.js"
STAND_IN = pathlib.Path(__file__).parent / "stand_in_serial.js"


class SendTest(browser.PageTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.picture = browser.write_picture(cls.folder, "exact.png", 320, 365)

    def connect(self, options, delay=0, timeout_seconds=60):
        """A fresh page with a generated package and the fake Newton behind its serial port."""
        page = self.page
        page.open()
        page.load(self.picture)
        _, package = page.generate()
        page.driver.execute_script(FAKE_NEWTON.read_text() + "\nwindow.KestrelbayFakeNewton = KestrelbayFakeNewton;")
        page.driver.execute_script(STAND_IN.read_text())
        page.driver.execute_script(f"window.kestrelbay.sendTimeoutSeconds = {timeout_seconds};")
        page.driver.execute_async_script("kbUseFakeNewton(arguments[0], arguments[1]).then(arguments[2])",
                                         options, delay)
        page.element("sendToNewtonButton").click()
        page.element("sendStart").click()
        return package

    def fake(self, expression):
        return self.page.driver.execute_script(f"return kbFake.{expression}")

    def wait_for_end(self):
        self.page.wait(lambda d: self.fake("isClosed()"), timeout=60)
        return self.page.status()

    def test_a_whole_install_arrives_byte_for_byte(self):
        package = self.connect({"owner": "Ada"})
        self.assertEqual(self.wait_for_end(), "Installed Backdrop01H.pkg on Ada's Newton.")
        self.assertEqual(self.fake("newton.violation()"), "")
        self.assertTrue(self.fake("newton.isDone()"))
        received = self.fake("newton.packages().map((p) => Array.from(p))")
        self.assertEqual([bytes(p) for p in received], [package])
        self.assertEqual(self.fake("port.opened"),
                         {"baudRate": 38400, "dataBits": 8, "stopBits": 1, "parity": "none",
                          "flowControl": "none"})

    def test_the_stored_speed_is_used_when_the_list_offers_it(self):
        self.addCleanup(self.page.driver.execute_script, "localStorage.removeItem('Send/speed')")
        for stored, opened in (("115200", 115200), ("12345", 38400)):
            with self.subTest(stored=stored):
                self.page.driver.execute_script("localStorage.setItem('Send/speed', arguments[0])", stored)
                self.connect({})
                self.wait_for_end()
                self.assertEqual(self.fake("port.opened.baudRate"), opened)

    def test_cancel_disconnects_at_once(self):
        self.connect({}, delay=100)
        self.page.wait(lambda d: float(self.page.element("sendProgress").get_attribute("value")) > 0)
        self.page.element("sendCancel").click()
        self.assertEqual(self.wait_for_end(), "Error: Sending was cancelled.")
        self.assertTrue(self.fake("newton.isDone()"))  # it saw the disconnect
        self.assertEqual(self.fake("newton.packages().length"), 0)

    def test_a_newton_that_stops_answering(self):
        self.connect({"vanishAfter": 3000}, timeout_seconds=2)
        self.assertEqual(
            self.wait_for_end(),
            "Error: The Newton stopped answering. Check the cable, and that Dock on the Newton "
            "is still connected.")
        self.assertTrue(self.fake("newton.hasVanished()"))

    def test_without_web_serial_the_page_says_which_browsers_can_send(self):
        page = self.page
        script = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                             {"source": "delete Navigator.prototype.serial;"})
        self.addCleanup(page.driver.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": script["identifier"]})
        page.open()
        self.assertIn("Chrome, Edge or Opera", page.element("sendToNewtonButton").get_attribute("title"))
        page.load(self.picture)
        page.generate()
        page.element("sendToNewtonButton").click()
        self.assertTrue(page.element("sendUnavailable").is_displayed())
        self.assertIn("Chrome, Edge and Opera", page.element("sendUnavailable").text)
        self.assertFalse(page.element("sendStart").is_enabled())


if __name__ == "__main__":
    unittest.main()
