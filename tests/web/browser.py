"""The built page in a headless Chromium, opened from disk, with the helpers the web tests
share: pictures written on the fly, loading them through the file input or a synthetic drop,
and collecting downloads."""
import base64
import os
import pathlib
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

PAGE = pathlib.Path(os.environ["KB_WEB_PAGE"])
CLI = pathlib.Path(os.environ["KB_CLI"])
IDENTIFIER = "0123456789ab"


def work_dir(test_class):
    """A temporary folder that goes when the test class is done."""
    folder = tempfile.TemporaryDirectory(prefix="kb-web-")
    test_class.addClassCleanup(folder.cleanup)
    return pathlib.Path(folder.name)


def png(width, height, colour_type, compressed_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", compressed_rows)
            + chunk(b"IEND", b""))


def png_bytes(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    return png(width, height, 2, zlib.compress(rows, 6))


def huge_png(width, height):
    """A white gray PNG, small on disk however many pixels it has."""
    compressor, row = zlib.compressobj(9), b"\0" + b"\xff" * width
    return png(width, height, 0, b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush())


def jpeg_turned(folder, name, width, height, pixel, orientation):
    """A gray JPEG stored width x height whose EXIF orientation tag says how to turn it."""
    pgm = folder / (name + ".pgm")
    gray = bytes(sum(pixel(x, y)) // 3 for y in range(height) for x in range(width))
    pgm.write_bytes(b"P5 %d %d 255\n" % (width, height) + gray)
    jpeg = subprocess.run(["cjpeg", "-quality", "90", str(pgm)], capture_output=True, check=True).stdout
    # APP1 "Exif": a big-endian TIFF header and one IFD holding the orientation (0x0112, SHORT).
    tiff = (b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1)
            + struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0))
    exif = b"Exif\0\0" + tiff
    path = folder / name
    path.write_bytes(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:])
    return path


def pattern(x, y):
    """Every gray level, colour edges and noise, so that every quantiser step shows."""
    noise = (x * 7919 + y * 104729 + x * y * 31) % 256
    return ((x * 3 + y) % 256, (y * 5 + noise // 2) % 256, noise)


def write_picture(folder, name, width, height, pixel=pattern):
    path = folder / name
    path.write_bytes(png_bytes(width, height, pixel))
    return path


def cli(*args, check=True):
    return subprocess.run([str(CLI), *map(str, args)], capture_output=True, text=True, check=check)


def cli_package(folder, picture, orientation="vertical", name="Backdrop01H", invert="on",
                swap="off", dither="floyd", tone=()):
    out = folder / "cli.pkg"
    cli("generate", "--orientation", orientation, "--name", name, "--invert", invert,
        "--swap-nibbles", swap, "--dither", dither, *tone, "--identifier", IDENTIFIER, "-f", "-o",
        out, picture)
    return out.read_bytes()


class Page:
    def __init__(self, folder):
        self.folder = folder
        self.downloads = folder / "downloads"
        self.downloads.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", f"--user-data-dir={folder / 'profile'}"):
            options.add_argument(argument)
        # Chromium puts its singleton socket under TMPDIR, and a socket's path holds at most 107
        # bytes: the test's own TMPDIR in a build folder deep in the file system leaves no room.
        self.socket_folder = tempfile.TemporaryDirectory(prefix="kb-web-", dir="/tmp")
        service = Service("/usr/bin/chromedriver",
                          env={**os.environ, "TMPDIR": self.socket_folder.name})
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})
        self.open()

    def open(self):
        self.driver.get(PAGE.as_uri())
        self.wait(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
        self.driver.execute_script(f"window.kestrelbay.identifierSuffix = '{IDENTIFIER}'")

    def close(self):
        self.driver.quit()
        self.socket_folder.cleanup()

    def wait(self, condition, timeout=20):
        return WebDriverWait(self.driver, timeout).until(condition)

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def status(self):
        return self.element("statusText").text

    def wait_for_status(self, previous):
        self.wait(lambda d: self.status() != previous)
        return self.status()

    def load(self, path):
        """Through the file input, as "Upload image" does."""
        self.driver.execute_script("document.getElementById('statusText').textContent = ''")
        self.element("fileInput").send_keys(str(path))
        return self.wait_for_status("")

    def drop(self, path):
        """A synthetic drop of the file on the page."""
        self.driver.execute_script("document.getElementById('statusText').textContent = ''")
        self.driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1]));
            document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true}));
            """, base64.b64encode(path.read_bytes()).decode(), path.name)

    def choose(self, orientation="vertical", invert="on", swap="off", dither="floyd"):
        self.element("orientation" + orientation.capitalize()).click()
        Select(self.element("invertGrayscale")).select_by_value(invert)
        Select(self.element("swapNibbles")).select_by_value(swap)
        Select(self.element("dithering")).select_by_value(dither)

    def type_name(self, text):
        self.driver.execute_script("""
            const field = document.getElementById("packageName");
            field.value = arguments[0];
            field.dispatchEvent(new Event("input"));""", text)

    def generate(self):
        """Presses Generate Package and returns the status and the downloaded file's bytes."""
        for old in self.downloads.iterdir():
            old.unlink()
        self.driver.execute_script("document.getElementById('statusText').textContent = ''")
        self.element("generateButton").click()
        status = self.wait_for_status("")
        if not status.startswith("Saved "):
            return status, None
        # The browser may change the name it saves under (Chromium turns U+200D into "_").
        self.wait(lambda d: any(self.downloads.glob("*.pkg"))
                  and not any(self.downloads.glob("*.crdownload")))
        time.sleep(0.05)
        return status, next(self.downloads.glob("*.pkg")).read_bytes()


def png_grays(data):
    """The pixels of an 8-bit gray PNG such as check --extract-picture writes, row by row."""
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[position + 8:position + 8 + length]
        position += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 0), "expected 8-bit gray"
    raw = zlib.decompress(chunks[b"IDAT"])
    rows, previous = [], bytes(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = rows[-1]
    return b"".join(rows)


def package_grays(folder, package):
    """The package's picture as the Newton shows it, through check --extract-picture."""
    source, picture = folder / "picture-of.pkg", folder / "picture-of.png"
    source.write_bytes(package)
    cli("check", "--extract-picture", picture, "-f", source)
    return png_grays(picture.read_bytes())


class PageTest(unittest.TestCase):
    """Tests that share one page in one Chromium, with a temporary folder of their own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = work_dir(cls)
        cls.page = Page(cls.folder)
        cls.addClassCleanup(cls.page.close)
