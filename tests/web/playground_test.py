#!/usr/bin/python3
"""The playground driven in Debian's headless Chromium as an author drives it.

The site is served on localhost; its run pane is compared with the native
program run under libfaketime in the same test run.
Its findings and its phrase listings are compared with the native checker's.
Usage: tests/web/playground_test.py --site DIR --talkmill PROGRAM --checker CHECKER
       [--junit FILE] [--screenshot FILE] [--screenshots DIR] [TEST...]
"""
import argparse
import base64
import codecs
import http.server
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zlib
from xml.sax.saxutils import quoteattr, escape

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SEED_COUNT = 65536
FAKETIME_LIBRARIES = [
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
]
SETTINGS = argparse.Namespace()


def example(name):
    with open(os.path.join(SOURCE, "examples", name), "rb") as file:
        return file.read()


def capacity_file(classes, templates, words):
    """A file of the given table sizes: every template names every class once."""
    lines = [b"; a file at the tables' capacities"]
    per_class = words // classes
    names = [b"c%d" % i for i in range(classes)]
    for t in range(templates):
        lines.append(b"?%d " % t + b" ".join(b"[" + name + b"]" for name in names[t % classes: t % classes + 1]))
    for i, name in enumerate(names):
        lines.append(b"*" + name)
        count = per_class + (words - per_class * classes if i == classes - 1 else 0)
        lines.extend(b"w%d.%d" % (i, w) for w in range(count))
    return b"\n".join(lines) + b"\n"


SAMPLE = example("talkmill.dat")
# The run pane's table: every file with its seeds.
RUN_FILES = {
    "sample": SAMPLE,
    "broken": example("broken.dat"),
    "crlf": SAMPLE.replace(b"\n", b"\r\n"),
    "end-mark": SAMPLE + b"\x1a?ignored [after] the mark\n",
    "capacity": capacity_file(100, 1000, 2000),
    "over-capacity": capacity_file(100, 1000, 2001),
    "latin-1": SAMPLE.replace(b"harbourmaster's launch", b"capitaine\xe9 launch"),
    "empty": b"",
}
SEEDS = [0, 1, 4660, 65535]


def fingerprint(data):
    """The page's fingerprint of a file's bytes (32-bit FNV-1a)."""
    value = 0x811C9DC5
    for byte in data:
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return "%08x" % value


def native_run(data, seed):
    """The program's stdout, stderr and exit status for data as its file, at a time of seed."""
    library = next((path for path in FAKETIME_LIBRARIES if os.path.exists(path)), None)
    if library is None:
        raise unittest.SkipTest("libfaketime is not installed")
    when = time.gmtime(SEED_COUNT + seed)
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "talkmill.dat"), "wb") as file:
            file.write(data)
        env = dict(os.environ, LD_PRELOAD=library, TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1",
                   FAKETIME=time.strftime("%Y-%m-%d %H:%M:%S", when))
        done = subprocess.run([SETTINGS.talkmill], cwd=directory, env=env, capture_output=True, timeout=30)
    return done.stdout, done.stderr, done.returncode


def native_findings(data):
    """The checker's error and warning lines for data as talkmill.dat, without the file name."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "talkmill.dat"), "wb") as file:
            file.write(data)
        done = subprocess.run([SETTINGS.checker, "talkmill.dat"], cwd=directory, capture_output=True, timeout=60)
    prefix = b"talkmill.dat:"
    return [line[len(prefix):].decode("utf-8", "replace") for line in done.stdout.splitlines()
            if line.startswith(prefix) and b": note: " not in line]


def native_listing(data, option):
    """The checker's standard output and error, as lines, with option for data as talkmill.dat."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "talkmill.dat"), "wb") as file:
            file.write(data)
        done = subprocess.run([SETTINGS.checker, option, "talkmill.dat"], cwd=directory, capture_output=True,
                              timeout=60)
    return done.stdout.decode().splitlines(), done.stderr.decode()


# The listings' files: the sample; one whose templates print partial
# phrases, phrases with blanks and fewer distinct phrases than a sample; and
# one whose template prints more than the page draws before it is asked.
LISTING_FILES = {
    "sample": SAMPLE,
    "broken": RUN_FILES["broken"],
    "long": b"?[a] [b] [c]\n" + b"".join(b"*%s\n" % name + b"".join(b"%s%d\n" % (name, i) for i in range(14))
                                       for name in (b"a", b"b", b"c")),
}


def lanes_file():
    """A file whose runs the lanes replay both ways: templates of many numbers
    of draws (more jumps than the lanes compare), some that end runs, classes
    of few words (counted in the lanes) and one of many."""
    lines = [b"*few", b"fir", b"oak", b"ash", b"*more"] + [b"word %d" % i for i in range(40)]
    for draws in range(1, 14):
        lines.append(b"?" + b" ".join(b"[few]" if i % 2 else b"[more]" for i in range(draws)))
    lines += [b"?ends [nowhere]", b"?[few] then [missing]"]
    return b"\n".join(lines) + b"\n"


# The files the two modules answer alike: the sample, the broken example,
# the file of many jumps, one at the tables' capacities, and one of line
# ends of every kind between runs of comments, the last with an end mark.
MODULE_FILES = {
    "sample": SAMPLE,
    "broken": example("broken.dat"),
    "lanes": lanes_file(),
    "capacity": capacity_file(100, 1000, 2000),
    # runs that often print alike, of a class of few words: the figures key every phrase
    "alike": b"?[a].\n*a\n" + b"x\n" * 7 + b"y\n",
    "line ends": b"".join(b"; comment %d\n" % i for i in range(40)) + SAMPLE.replace(b"\n", b"\r\n")
    + b"?a lone\rreturn [harbour]\n" + b"".join(b"; note %d\n" % i for i in range(12))
    + b"; the mark \x1a in a comment\n" + b"".join(b"; past it %d\n" % i for i in range(12))
    + b"?ignored [after] the mark\n",
}


def native_stats(data):
    """The checker's --stats of data as talkmill.dat: its JSON figures, and its notes on uneven classes."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "talkmill.dat"), "wb") as file:
            file.write(data)
        figures = subprocess.run([SETTINGS.checker, "--stats", "--format=json", "talkmill.dat"], cwd=directory,
                                 capture_output=True, timeout=60)
        text = subprocess.run([SETTINGS.checker, "--stats", "talkmill.dat"], cwd=directory, capture_output=True,
                              timeout=60)
    notes = [re.sub(r"^talkmill\.dat:(\d+): note: ", r"\1: ", line) for line in text.stdout.decode().splitlines()
             if ": note: class [" in line]
    return json.loads(figures.stdout)["files"][0]["stats"], notes


# The chart's files: the sample, and one of 60 templates each printed about
# as often as the others, 1.7% of the phrases.
CHART_FILES = {
    "sample": SAMPLE,
    "sixty templates": capacity_file(5, 60, 50),
}
# The window sizes the page is laid out for: two desktops' and a phone's.
WINDOW_SIZES = [(1400, 1000), (1024, 768), (390, 844)]


def pack(data):
    """The link's DATA of a file's bytes: raw DEFLATE in unpadded base64url."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return base64.urlsafe_b64encode(packer.compress(data) + packer.flush()).decode().rstrip("=")


# Files typed key by key, each with a slip an author makes.
TYPED_FILES = {
    "missing ] mid-line": b"?The [boat came in.\n*boat\nskiff\n",
    "missing ] at line end": b"?The [boat\n*boat\nskiff\n",
    "misspelt class": b"?The [boaat] sank.\n*boat\nskiff\n",
    "empty class": b"?The [boat] and [oar].\n*boat\nskiff\n*oar\n",
    "blank before a word": b"?The [boat].\n*boat\n skiff\nbarge\n",
}

def native_explain(data, seed):
    """The checker's --explain=SEED of data as talkmill.dat: each place's template line, word lines, text
    and what cut it short (None when nothing did)."""
    lines, _ = native_listing(data, "--explain=%d" % seed)
    explained = {}
    for line in lines:
        place, template, words, rest = line.split("\t", 3)
        text, _, cut = rest.partition("\tcut short: ")
        drawn = sorted({int(word) for word in words.split(",") if word != "-"})
        explained[int(place)] = (int(template), drawn, text, cut or None)
    return explained


# Where a run pane's phrases came from: files, each with a seed and places of its run.
# Before the templates of the second, 30 two-byte and 10 four-byte characters
# and 11 CR LF: a position counted in bytes, in code points or with CR LF as
# two lands lines away from the template's and the words' short lines.
ORIGIN_FILES = {
    "sample": (SAMPLE, 4660, [1, 7, 20]),
    "CR LF, non-ASCII": (("; " + "\u00e9" * 30 + "\U0001f41f" * 10 + "\r\n" + ";\r\n" * 10 + "?A [x].\r\n?B [x] [y].\r\n"
                          "*x\r\none\r\ntwo\r\n*y\r\nthree\r\nfour\r\n").encode(), 2, [1, 2, 3, 4, 20]),
}
# A run cut short at its last phrase by a class the file lacks.
CUT_SHORT = b"?The [boat] came in.\n?The [boaat] sank.\n*boat\nskiff\nbarge\n"

# The 8-bit code pages a file may be edited in: each one's name on the page,
# its button, and Python's codec of it. A byte a page has no character for is
# U+F700 plus the byte in the editor.
CODE_PAGES = {
    "cp437": ("code page 437 (DOS)", "cp437"),
    "iso-8859-1": ("Latin-1 (ISO-8859-1)", "latin-1"),
    "windows-1252": ("Windows-1252", "cp1252"),
}
codecs.register_error("talkmill-unmapped", lambda error: (chr(0xF700 + error.object[error.start]), error.start + 1))


def in_page(data, page):
    """The text of data in the code page, as the editor holds it."""
    return data.decode(CODE_PAGES[page][1], "talkmill-unmapped")


def native_lines(data, *options):
    """The checker's standard output as lines of bytes, and its standard error, for data as talkmill.dat."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "talkmill.dat"), "wb") as file:
            file.write(data)
        done = subprocess.run([SETTINGS.checker, *options, "talkmill.dat"], cwd=directory, capture_output=True,
                              timeout=60)
    return done.stdout.split(b"\n")[:-1], done.stderr


# A file of every byte, in a word, after a template that draws it.
EVERY_BYTE = b"; every byte\n?A [w].\n*w\n" + bytes(range(256)) + b"\n"
# A DOS file: CP437's e acute (0x82), pound (0x9C) and box drawing, a class
# misspelt with 0x82 in its name, a phrase whose bytes UTF-8 would read as
# "\u00e9\u00e9.", and, before its templates, 30 pairs of bytes that UTF-8 would
# read as one character each, over short lines.
DOS_FILE = (b"; " + b"\xc3\xa9" * 30 + b"\x82\r\n" + b";\r\n" * 10 + b"?Caf\x82 [w] \x9c\xcd.\r\n?B [w] [cl\x82s].\r\n"
            b"?\xc3\xa9\xc3\xa9.\r\n*w\r\nna\xefve\r\n\xc9t\x82\r\n*cl\x82\r\n\xb0\xb1\r\n")

# The author's own text in the tests of what replaces it: CR LF line ends,
# one line run on by a lone CR.
OWN_TEXT = SAMPLE.replace(b"\n", b"\r\n").replace(b";\r\n", b";\r", 1)


class Site:
    """The site on a port of localhost, for the run of the tests, with the paths asked for."""

    def __init__(self, directory):
        requests = self.requests = []
        overrides = self.overrides = {}  # path: the bytes served for it instead of the file

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=directory, **kwargs)

            def do_GET(self):
                if self.path in overrides:
                    body = overrides[self.path]
                    self.send_response(200)
                    self.send_header("Content-Type", "text/javascript")
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(body)
                else:
                    super().do_GET()

            def log_message(self, *args):
                pass

            def log_request(self, code="-", size="-"):
                requests.append(self.path)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_port

    def close(self):
        self.server.shutdown()


def start_browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which(os.environ.get("CHROMIUM", "chromium")) or "/usr/bin/chromium"
    arguments = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1400,900",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="talkmill-chromium-")]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium will not start as root without it
    for argument in arguments:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = shutil.which(os.environ.get("CHROMEDRIVER", "chromedriver")) or "/usr/bin/chromedriver"
    return webdriver.Chrome(options=options, service=Service(driver_path))


class PlaygroundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site(SETTINGS.site)
        cls.downloads = tempfile.mkdtemp(prefix="talkmill-downloads-")
        cls.files = tempfile.mkdtemp(prefix="talkmill-files-")
        cls.browser = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.site.close()

    def setUp(self):
        self.browser.get(self.site.url + "index.html")
        self.browser.execute_script("localStorage.clear()")
        self.browser.get_log("browser")  # what came before this test is not its own

    def tearDown(self):
        self.assert_no_console_error()

    def assert_no_console_error(self):
        errors = [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], "console errors")

    # Helpers: the page as a script sees it.
    def element(self, id):
        return self.browser.find_element(By.ID, id)

    def text(self, id):
        return self.element(id).get_attribute("textContent")

    def wait(self, condition, what, seconds=20):
        try:
            return WebDriverWait(self.browser, seconds, poll_frequency=0.02).until(lambda _: condition())
        except TimeoutException:
            self.fail("timed out waiting for " + what)

    def load(self, path="index.html", fragment=""):
        self.browser.get(self.site.url + path + fragment)
        self.wait(lambda: self.element("findings").get_attribute("data-file"), "the first findings")

    def open_file(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as file:
            file.write(data)
        self.element("open-file").send_keys(path)
        self.wait_for_file(data)

    def wait_for_file(self, data):
        mark = fingerprint(data)
        self.wait(lambda: self.element("findings").get_attribute("data-file") == mark
                  and self.element("run-status").get_attribute("data-file") == mark, "the file's run and findings")

    def select_seed(self, seed):
        self.browser.execute_script("location.hash = arguments[0]", "#seed=%d" % seed)
        self.wait(lambda: self.element("run-status").get_attribute("data-seed") == str(seed), "seed %d" % seed)

    def run_pane(self):
        phrases = self.element("phrases")
        return (base64.b64decode(phrases.get_attribute("data-bytes")), phrases.get_attribute("textContent"),
                self.text("run-message"), self.text("run-status"))

    def findings(self):
        # In one call: the page redraws the list as it checks.
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#findings li')].map(item => item.textContent)")

    def editor_text(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('.cm-line')].map(line => line.textContent).join('\\n')")

    def type_at_end(self, keys):
        content = self.browser.find_element(By.CSS_SELECTOR, ".cm-content")
        content.click()
        content.send_keys(Keys.CONTROL, Keys.END)
        content.send_keys(keys)

    def click_when(self, selector, what):
        """Clicks the first element of selector once there is one, even if the page redraws it."""
        def click():
            try:
                found = self.browser.find_elements(By.CSS_SELECTOR, selector)
                if found:
                    found[0].click()
                return bool(found)
            except StaleElementReferenceException:
                return False
        self.wait(click, what)

    def saved_file(self, name):
        for existing in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, existing))
        self.element("save-file").click()
        path = os.path.join(self.downloads, name)
        self.wait(lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), "the saved file")
        with open(path, "rb") as file:
            return file.read()

    # The cases.
    def test_run_pane_is_the_programs_run(self):
        self.load()
        for name, data in RUN_FILES.items():
            self.open_file(name + ".dat", data)
            with self.subTest(file=name, findings=True):
                self.assertEqual(self.findings(), native_findings(data))
            for seed in SEEDS:
                with self.subTest(file=name, seed=seed):
                    self.select_seed(seed)
                    out, err, status = native_run(data, seed)
                    shown, text, message, code = self.run_pane()
                    self.assertEqual(shown, out)
                    self.assertEqual(text, out.decode("utf-8", "replace"))
                    self.assertEqual(message, err.decode("utf-8", "replace"))
                    self.assertEqual(code, str(status))

    def listing(self, id):
        """The lines of a listing, every one of them drawn first."""
        total = self.browser.execute_script(
            "const more = document.getElementById(arguments[0] + '-more'); if (!more || more.hidden) return null;"
            "more.click(); return Number(/\\d+/.exec(more.textContent)[0])", id)
        if total is not None:
            self.wait(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#%s li" % id)) == total, "the rest")
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#' + arguments[0] + ' li')].map(item => item.textContent)", id)

    def test_listings_are_the_checkers(self):
        self.load()
        for name, data in LISTING_FILES.items():
            self.open_file(name + ".dat", data)
            mark = fingerprint(data)
            with self.subTest(file=name, sample=True):
                self.wait(lambda: self.element("sample").get_attribute("data-file") == mark, "the sample")
                self.assertEqual((self.listing("sample"), self.text("sample-note")), native_listing(data, "--sample"))
            # Each template's line, a line of no template, and one past the end.
            lines = [number for number, line in enumerate(data.split(b"\n"), 1) if line.startswith(b"?")]
            lines += [lines[-1] + 1, data.count(b"\n") + 1]
            for line in lines:
                with self.subTest(file=name, line=line):
                    self.put_cursor(line, 0)
                    listed = self.element("template-phrases")
                    self.wait(lambda: listed.get_attribute("data-file") == mark
                              and listed.get_attribute("data-line") == str(line), "line %d's phrases" % line)
                    self.assertEqual((self.listing("template-phrases"), self.text("template-note")),
                                     native_listing(data, "--phrases=%d" % line))
        with self.subTest(seed="a sample's"):
            item = self.browser.find_elements(By.CSS_SELECTOR, "#sample li")[2]
            seed = item.get_attribute("textContent").split("\t")[0]
            item.find_element(By.CSS_SELECTOR, "button.seed").click()
            self.wait(lambda: self.element("run-status").get_attribute("data-seed") == seed, "the sample seed's run")
            self.assertIn(item.get_attribute("textContent").split("\t")[1], self.text("phrases"))

    def test_a_listing_of_long_phrases_does_not_hold_up_typing(self):
        # One template over 84 classes of ~490-byte words: 1,600 phrases of 41 KB, 64 MB listed.
        names = [b"c%d" % i for i in range(84)]
        data = b"; long phrases\n?" + b"".join(b"[" + name + b"]" for name in names) + b"\n" + b"".join(
            b"*" + name + b"\n" + b"".join(b"w%d.%d " % (i, w) + b"x" * 480 + b"\n" for w in range(40 if i < 2 else 1))
            for i, name in enumerate(names))
        self.load()
        self.open_file("long-phrases.dat", data)
        mark = fingerprint(data)
        self.wait(lambda: self.element("sample").get_attribute("data-file") == mark, "the sample")
        self.browser.execute_script(
            "window.seen = {longest: 0, gap: 0, batches: 0, asked: []};"
            "new PerformanceObserver(list => list.getEntries().forEach(task =>"
            " seen.longest = Math.max(seen.longest, task.duration))).observe({type: 'longtask'});"
            "let last = performance.now(); const frame = now => {"
            " seen.gap = Math.max(seen.gap, now - last); last = now; requestAnimationFrame(frame); };"
            "requestAnimationFrame(frame);"
            "new MutationObserver(records => { if (records.some(r => r.addedNodes.length)) seen.batches++; })"
            ".observe(document.getElementById('template-phrases'), {childList: true});"
            "const worker = window.playgroundWorkers[2], post = worker.postMessage.bind(worker);"
            "worker.postMessage = message => { seen.asked.push(message.type); post(message); };")
        self.put_cursor(2, 0)
        listed = self.element("template-phrases")
        self.wait(lambda: listed.get_attribute("data-file") == mark and listed.get_attribute("data-line") == "2",
                  "the template's phrases", seconds=120)
        lines, note = native_listing(data, "--phrases=2")
        self.assertEqual(len(lines), 1600)

        def cut(line):
            count, seed, phrase = line.split("\t")
            return "%s\t%s\t%s … (%d KB)" % (count, seed, phrase[:200], -(-len(phrase.encode()) // 1024))
        rows, seen = self.browser.execute_script(
            "return [[...document.querySelectorAll('#template-phrases li')].map(item => item.textContent), seen]")
        with self.subTest(rows="cut to their shown part"):
            self.assertEqual((rows, self.text("template-note")), ([cut(line) for line in lines], note))
            self.assertLess(len(listed.get_attribute("textContent")), 1600 * 260)
        with self.subTest(rows="the whole phrase on demand"):
            whole = self.browser.execute_async_script(
                "window.playgroundPhrase(document.querySelector('#template-phrases li')).then(arguments[0])")
            self.assertEqual(whole["text"], lines[0].split("\t")[2])
        with self.subTest(rows="drawn over frames"):
            self.assertGreater(seen["batches"], 1)
            # Generous bounds: the page held a frame for seconds when it parsed and drew all 64 MB at once.
            self.assertLess((seen["longest"], seen["gap"]), (1000, 1000))
        with self.subTest(typing="in a comment lists nothing again"):
            self.browser.execute_script(
                "const view = window.playgroundEditor; view.dispatch({changes: {from: view.state.doc.line(1).to, insert: 'x'},"
                " userEvent: 'input.type'}); window.seen.asked = [];")
            typed = data.replace(b"; long phrases", b"; long phrasesx", 1)
            self.wait(lambda: listed.get_attribute("data-file") == fingerprint(typed)
                      and self.element("sample").get_attribute("data-file") == fingerprint(typed), "the typed file")
            self.assertEqual((self.cursor_line(), self.browser.execute_script("return seen.asked")), (2, []))

    def origin(self, click):
        """Clicks a phrase (click() does) and waits for where the page says it came from: the place and seed
        it names, the editor's selection as a line's number when it is that line whole, its marked lines."""
        self.browser.execute_script("delete document.getElementById('origin').dataset.place")
        click()
        self.wait(lambda: self.element("origin").get_attribute("data-place"), "where the phrase came from")
        shown = self.browser.execute_script(
            "const view = window.playgroundEditor, range = view.state.selection.main;"
            "const line = view.state.doc.lineAt(range.from);"
            "return [line.from === range.from && line.to === range.to ? line.number : [range.from, range.to],"
            " window.playgroundMarks()]")
        note = self.element("origin")
        return int(note.get_attribute("data-place")), int(note.get_attribute("data-seed")), shown[0], shown[1]

    def assert_origin(self, shown, seed, place, explained):
        line, words, _, cut = explained[place]
        self.assertEqual(shown, (place, seed, line, {"template": line, "cutShort": cut is not None, "words": words}))

    def test_a_run_phrase_shows_where_it_came_from(self):
        self.load()
        for name, (data, seed, places) in ORIGIN_FILES.items():
            self.open_file("origin.dat", data)
            self.select_seed(seed)
            explained = native_explain(data, seed)
            for place in places:
                with self.subTest(file=name, place=place):
                    phrase = self.browser.find_element(By.CSS_SELECTOR, "#phrases span[data-place='%d']" % place)
                    self.assertEqual(phrase.get_attribute("textContent"), explained[place][2])
                    self.assert_origin(self.origin(phrase.click), seed, place, explained)

    def test_a_listed_phrase_shows_where_it_came_from(self):
        self.load()
        mark = fingerprint(SAMPLE)
        self.put_cursor(12, 0)
        self.wait(lambda: self.element("sample").get_attribute("data-file") == mark
                  and self.element("template-phrases").get_attribute("data-line") == "12", "the listings")
        for listing, row in (("sample", 2), ("sample", 11), ("template-phrases", 3)):
            with self.subTest(listing=listing, row=row):
                item = self.browser.find_elements(By.CSS_SELECTOR, "#%s li" % listing)[row]
                seed = int(item.find_element(By.CSS_SELECTOR, "button.seed").text)
                text = item.find_element(By.CSS_SELECTOR, "span.phrase").get_attribute("textContent")
                explained = native_explain(SAMPLE, seed)
                place = min(place for place, (_, _, said, _) in explained.items() if said == text)
                run = self.element("run-status").get_attribute("data-seed")
                shown = self.origin(item.find_element(By.CSS_SELECTOR, "span.phrase").click)
                self.assert_origin(shown, seed, place, explained)
                # The phrase leaves the run shown as it was: its seed's button selects that.
                self.assertEqual(self.element("run-status").get_attribute("data-seed"), run)

    def test_a_phrase_cut_short_is_marked_so(self):
        self.load()
        self.open_file("cut.dat", CUT_SHORT)
        self.select_seed(0)
        explained = native_explain(CUT_SHORT, 0)
        place = max(explained)
        self.assertEqual(explained[place][3], "unknown class [boaat]")
        phrase = self.browser.find_element(By.CSS_SELECTOR, "#phrases span[data-place='%d']" % place)
        self.assert_origin(self.origin(phrase.click), 0, place, explained)
        self.assertIn("cut short: unknown class [boaat]", self.text("origin"))
        self.assertEqual(self.browser.execute_script(
            "return [...document.querySelectorAll('.cm-line.cm-cut-short')].map(line => [line.textContent, line.title])"),
            [["?The [boaat] sank.", "cut short: unknown class [boaat]"]])

    def test_misspelt_class_is_found_and_fixed(self):
        self.load()
        self.type_at_end("?The [boaat] sank.")
        expected = "78: error: unknown class [boaat] in phrase 8; did you mean [boat]?"
        self.wait(lambda: expected in self.findings(), "the finding on the misspelt class")
        self.wait(lambda: self.browser.find_elements(By.CSS_SELECTOR, ".cm-lintRange-error"), "the editor's mark")
        self.assertTrue(self.element("first-failing").is_displayed())
        if SETTINGS.screenshot:
            edited = fingerprint(SAMPLE + b"?The [boaat] sank.")
            self.wait(lambda: self.element("variety").get_attribute("data-file") == edited, "the variety figures")
            self.browser.save_screenshot(SETTINGS.screenshot)
        content = self.browser.find_element(By.CSS_SELECTOR, ".cm-content")
        content.send_keys(Keys.CONTROL, Keys.SHIFT, "m")  # the lint panel, with each diagnostic's fixes
        self.click_when(".cm-panel-lint .cm-diagnosticAction", "the quick fix")
        self.wait(lambda: "?The [boat] sank." in self.editor_text(), "the fixed template")
        self.wait(lambda: not any(": error: " in finding for finding in self.findings()), "no error left")

    def test_first_failing_seed_is_one_click_away(self):
        self.load()
        self.open_file("broken.dat", RUN_FILES["broken"])
        self.element("first-failing").click()
        seed = self.text("first-failing").split(":")[1].split()[0]
        self.wait(lambda: self.element("run-status").get_attribute("data-seed") == seed, "the failing seed's run")
        self.assertEqual(self.text("run-status"), "1")

    def test_open_and_save_give_back_the_bytes(self):
        self.load()
        cases = {"crlf.dat": RUN_FILES["crlf"], "end-mark.dat": RUN_FILES["end-mark"],
                 "latin-1.dat": RUN_FILES["latin-1"], "bom.dat": b"\xef\xbb\xbf" + SAMPLE,
                 "zero.dat": SAMPLE + b"cat\x00dog\n", "lone-cr.dat": SAMPLE.replace(b"\n", b"\r", 3)}
        for name, data in cases.items():
            with self.subTest(file=name):
                self.open_file(name, data)
                self.assertEqual(self.saved_file(name), data)
        with self.subTest(edit="crlf"):
            self.open_file("crlf.dat", RUN_FILES["crlf"])
            self.type_at_end("x\n")
            edited = RUN_FILES["crlf"] + b"x\r\n"
            self.wait_for_file(edited)
            self.assertEqual(self.saved_file("crlf.dat"), edited)
        with self.subTest(read_only="latin-1"):
            self.open_file("latin-1.dat", RUN_FILES["latin-1"])
            self.assertIn("not UTF-8", self.text("file-note"))

    def test_share_link_round_trip(self):
        self.load()
        data = RUN_FILES["broken"]
        self.open_file("broken.dat", data)
        self.select_seed(4660)
        self.element("share").click()
        link = self.wait(lambda: self.element("share-link").get_attribute("value"), "the share link")
        fields = urllib.parse.parse_qs(urllib.parse.urlsplit(link).fragment)
        self.assertEqual(fields["seed"], ["4660"])
        packed = fields["file"][0]
        self.assertEqual(zlib.decompress(base64.urlsafe_b64decode(packed + "=" * (-len(packed) % 4)), -15), data)
        self.browser.execute_script("localStorage.clear()")
        self.browser.get("about:blank")
        self.browser.get(link)
        self.wait_for_file(data)
        self.assertEqual(self.element("run-status").get_attribute("data-seed"), "4660")
        self.assertEqual(self.run_pane()[2:], (native_run(data, 4660)[1].decode(), "1"))

    def test_share_link_says_what_it_did(self):
        self.browser.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.site.url.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.addCleanup(self.browser.execute_cdp_cmd, "Browser.resetPermissions", {})
        self.load()
        self.element("share").click()
        self.wait(lambda: any("copied to the clipboard" in notice for notice in self.notices()), "the copy's message")
        copied = self.browser.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, (error) => done(String(error)))")
        self.assertEqual(copied, self.element("share-link").get_attribute("value"))
        self.assertEqual(urllib.parse.urlsplit(copied).fragment, "seed=%s&file=%s" % (
            self.element("seed").get_attribute("value"), pack(SAMPLE)))
        with self.subTest(link="too long"):
            self.click_notice("Dismiss")
            noise = random.Random(1).randbytes(60000)
            self.open_file("noise.dat", noise)
            address = self.element("share-link").get_attribute("value")
            self.element("share").click()
            self.wait(lambda: any("more than the 65536 a link may be" in notice for notice in self.notices()),
                      "the long link's message")
            self.assertEqual(self.element("share-link").get_attribute("value"), address)
        with self.subTest(page="from disk"):
            self.browser.get("file://" + os.path.abspath(os.path.join(SETTINGS.site, "playground.html")))
            self.wait_for_file(SAMPLE)
            self.element("share").click()
            self.wait(lambda: any("opened from a file on this computer" in notice for notice in self.notices()),
                      "the local page's message")

    def test_work_is_kept_across_reloads(self):
        self.load()
        self.type_at_end("?Kept [boat].")
        kept = SAMPLE + b"?Kept [boat]."
        self.wait_for_file(kept)
        self.wait(lambda: self.browser.execute_script(
            "return JSON.parse(localStorage.getItem('talkmill-playground') || '{}').bytes") ==
            base64.b64encode(kept).decode(), "the work kept")
        self.browser.get(self.site.url + "index.html")
        self.wait_for_file(kept)

    def test_a_file_without_line_end_takes_lf(self):
        self.load()
        for name, data in {"empty": b"", "one-line": b"?The end."}.items():
            with self.subTest(file=name):
                self.open_file(name + ".dat", data)
                self.type_at_end("\n*c\n")
                typed = data + b"\n*c\n"
                self.wait_for_file(typed)
                self.assertEqual(self.saved_file(name + ".dat"), typed)

    def test_a_file_over_32_kib_is_kept_across_reloads(self):
        self.load()
        data = SAMPLE + b"".join(b"; comment line %05d of a long file\n" % i for i in range(2500))
        self.assertGreater(len(data), 2 * 32768)
        self.open_file("long.dat", data)
        self.type_at_end("?Kept [boat].")
        kept = data + b"?Kept [boat]."
        self.wait_for_file(kept)
        self.browser.get(self.site.url + "index.html")
        self.wait_for_file(kept)
        self.assertEqual(self.saved_file("long.dat"), kept)

    def test_seed_buttons_wrap_around(self):
        self.load()
        for start, button, expected in [(0, "seed-previous", 65535), (65535, "seed-next", 0)]:
            with self.subTest(start=start, button=button):
                self.select_seed(start)
                self.element(button).click()
                self.wait(lambda: self.element("run-status").get_attribute("data-seed") == str(expected),
                          "seed %d" % expected)
                self.assertEqual(self.element("seed").get_attribute("value"), str(expected))
                out, err, status = native_run(SAMPLE, expected)
                self.assertEqual(self.run_pane(), (out, out.decode(), err.decode(), str(status)))

    def fix_clock(self, seconds):
        """The page's Date.now() stands at seconds from the next page loaded on."""
        added = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "Date.now = () => %d;" % (seconds * 1000)})
        self.addCleanup(self.browser.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": added["identifier"]})

    def test_first_failing_seed_counts_on_past_the_last_seed(self):
        # Two rare faults: at this clock one next fails 3 seeds on, the other
        # only after the seeds wrap around to 56.
        templates = [b"?a [c]"] * 300
        templates[100] = b"?one [x]"
        templates[200] = b"?two [y]"
        data = b"\n".join(templates + [b"*c", b"word"]) + b"\n"
        now_seed = 65507
        self.fix_clock(SEED_COUNT * 27000 + now_seed)
        self.load()
        self.open_file("rare.dat", data)
        first = next(seed % SEED_COUNT for seed in range(now_seed, now_seed + SEED_COUNT)
                     if native_run(data, seed % SEED_COUNT)[2] != 0)
        self.assertEqual(first, 65510)
        self.wait(lambda: self.text("first-failing").startswith("First failing seed: "), "the first failing seed")
        self.assertEqual(self.text("first-failing").split(":")[1].split()[0], str(first))

    def test_diagnostics_of_an_older_text_are_not_drawn(self):
        self.load()
        self.wait(lambda: self.browser.execute_script("return window.playgroundTimings.lastDiagnostics > 0"),
                  "the first diagnostics")
        # The server's answers held back, then all but the latest let through.
        self.browser.execute_script(
            "const worker = window.playgroundWorkers[0], answer = worker.onmessage, held = [];"
            "worker.onmessage = (event) => event.data.type === 'lsp' ? held.push(event) : answer(event);"
            "const published = (event) => event.data.bodies.some("
            "  (body) => JSON.parse(body).method === 'textDocument/publishDiagnostics');"
            "window.releaseStale = () => {"
            "  const latest = held.map(published).lastIndexOf(true);"
            "  held.splice(0).forEach((event, index) => index === latest ? held.push(event) : answer(event));"
            "  return document.querySelectorAll('.cm-lintRange-error, .cm-lint-marker-error').length; };"
            "window.releaseAll = () => { worker.onmessage = answer; held.splice(0).forEach(answer); };")
        self.type_at_end("?A [boat].")
        self.wait(lambda: self.editor_text().endswith("?A [boat]."), "the typed template")
        self.assertEqual(self.browser.execute_script("return window.releaseStale()"), 0)
        self.browser.execute_script("window.releaseAll()")
        self.wait_for_file(SAMPLE + b"?A [boat].")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, ".cm-lintRange-error"), [])

    def undo(self):
        self.browser.find_element(By.CSS_SELECTOR, ".cm-content").send_keys(Keys.CONTROL, "z")

    def notices(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#notices li .text')].map(item => item.textContent)")

    def click_notice(self, label):
        self.wait(lambda: self.browser.execute_script(
            "const button = [...document.querySelectorAll('#notices button')].find(b => b.textContent === arguments[0]);"
            "if (button) button.click(); return Boolean(button)", label), "the button " + label)

    def stored_bytes(self):
        kept = self.browser.execute_script("return JSON.parse(localStorage.getItem('talkmill-playground') || 'null')")
        return base64.b64decode(kept["bytes"]) if kept else None

    def own_work(self):
        """The author's text typed into a file of their own; its bytes."""
        self.open_file("mine.dat", OWN_TEXT)
        self.type_at_end("?Mine [boat].\n")
        mine = OWN_TEXT + b"?Mine [boat].\r\n"
        self.wait_for_file(mine)
        return mine

    def test_typed_files_are_saved_as_typed(self):
        self.load()
        for name, data in TYPED_FILES.items():
            with self.subTest(file=name):
                self.open_file("typed.dat", b"")
                self.type_at_end(data.decode())
                self.wait_for_file(data)
                self.assertEqual(self.saved_file("typed.dat"), data)
                self.assertEqual(self.findings(), native_findings(data))

    def test_undo_brings_back_the_text_a_load_replaced(self):
        self.load()
        mine = self.own_work()
        loads = {
            "example": (lambda: self.element("load-example").click(), SAMPLE),
            "open": (lambda: self.open_file("crlf.dat", RUN_FILES["crlf"]), RUN_FILES["crlf"]),
            "open read only": (lambda: self.open_file("latin-1.dat", RUN_FILES["latin-1"]), RUN_FILES["latin-1"]),
            "link": (lambda: (self.browser.execute_script("location.hash = arguments[0]", "#seed=3&file=" +
                                                          pack(RUN_FILES["broken"])),
                              self.click_notice("Open the link's file")), RUN_FILES["broken"]),
        }
        for name, (replace, replaced) in loads.items():
            with self.subTest(load=name):
                replace()
                self.wait_for_file(replaced)
                self.undo()
                self.wait_for_file(mine)
                self.assertEqual(self.saved_file("mine.dat"), mine)

    def test_the_text_a_load_replaced_outlives_a_reload(self):
        self.load()
        mine = self.own_work()
        loads = {"example": lambda: self.element("load-example").click(),
                 "open": lambda: self.open_file("broken.dat", RUN_FILES["broken"])}
        for name, replace in loads.items():
            with self.subTest(load=name):
                replace()
                self.browser.get(self.site.url + "index.html")
                self.wait(lambda: any("that you replaced" in notice for notice in self.notices()),
                          "the offer of the text replaced")
                self.click_notice("Bring it back")
                self.wait_for_file(mine)
                self.assertEqual(self.saved_file("mine.dat"), mine)

    def test_a_link_asks_before_it_replaces_the_authors_work(self):
        self.load()
        mine = self.own_work()
        link = self.site.url + "index.html#seed=3&file=" + pack(RUN_FILES["broken"])
        self.browser.get("about:blank")
        self.browser.get(link)
        self.wait_for_file(mine)
        self.assertIn("This link holds a file", " ".join(self.notices()))
        # Gone and back: the work kept is still the author's.
        self.browser.get(self.site.url + "index.html")
        self.wait_for_file(mine)
        self.assertEqual(self.stored_bytes(), mine)
        self.browser.get(link)
        self.wait(lambda: self.notices(), "the link's question")
        self.click_notice("Open the link's file")
        self.wait_for_file(RUN_FILES["broken"])
        self.assertEqual(self.element("run-status").get_attribute("data-seed"), "3")

    def test_hostile_links_are_told_and_change_nothing(self):
        self.load()
        mine = self.own_work()
        self.select_seed(1234)
        bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
        bomb = bomb.compress(b"\0" * (17 << 20)) + bomb.flush()
        links = [
            ("seed=65536", "is not a number from 0 to 65535"),
            ("seed=-1", "is not a number from 0 to 65535"),
            ("seed=abc", "is not a number from 0 to 65535"),
            ("seed=1e3", "is not a number from 0 to 65535"),
            ("seed=" + "9" * 30, "is not a number from 0 to 65535"),
            ("seed=1234&file=no%20base64!", "file could not be read (it is not base64url)"),
            ("seed=1234&file=" + base64.urlsafe_b64encode(b"\xff" * 30).decode(), "not a raw DEFLATE stream"),
            ("seed=1234&file=" + base64.urlsafe_b64encode(bomb).decode().rstrip("="),
             "it unpacks to more than 16777216 bytes"),
        ]
        for fresh in (False, True):
            for fragment, told in links:
                with self.subTest(fragment=fragment[:40], fresh=fresh):
                    if fresh:
                        self.browser.get("about:blank")
                        self.browser.get(self.site.url + "index.html#" + fragment)
                    else:
                        self.browser.execute_script("location.hash = arguments[0]", "#" + fragment)
                    self.wait(lambda: any(told in notice for notice in self.notices()), "the link's message")
                    self.wait_for_file(mine)
                    self.assertTrue(any(told in notice for notice in self.notices()), "the message stays")
                    self.assertEqual(self.element("seed").get_attribute("value"), "1234")
                    self.assertEqual(self.element("run-status").get_attribute("data-seed"), "1234")
                    self.click_notice("Dismiss")
        self.browser.get(self.site.url + "index.html")
        self.wait_for_file(mine)

    def test_storage_that_keeps_nothing_is_said(self):
        faults = {
            "full": "Storage.prototype.setItem = function () { throw new DOMException('no room', 'QuotaExceededError'); };",
            "off": "Object.defineProperty(window, 'localStorage', "
                   "{ get() { throw new DOMException('no storage', 'SecurityError'); } });",
        }
        for name, fault in faults.items():
            with self.subTest(storage=name):
                added = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": fault})
                try:
                    self.load()
                    self.type_at_end("?Kept [boat].")
                    self.wait_for_file(SAMPLE + b"?Kept [boat].")
                    self.wait(lambda: any("its storage is " + name in notice for notice in self.notices()),
                              "the storage's message")
                finally:
                    self.browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                                 {"identifier": added["identifier"]})

    def test_lines_are_the_servers_whatever_their_ends(self):
        """Each mix of LF, CR LF and lone CR: the server's marks on the text they name, edits where made."""
        self.load()
        for first in (b"\n", b"\r\n", b"\r"):
            for second in (b"\n", b"\r\n"):
                for rest in (b"\n", b"\r\n"):
                    data = b";x" + first + b";y" + second + rest.join([b"?The [boaat] sank.", b"*boat", b"skiff", b""])
                    with self.subTest(ends=(first, second, rest)):
                        self.open_file("mixed.dat", data)
                        self.assertEqual(self.findings(), native_findings(data))
                        self.wait(lambda: self.browser.execute_script(
                            "return [...document.querySelectorAll('.cm-lintRange-error')].map(mark => mark.textContent)"
                            ".join('')") == "[boaat]", "the mark on the misspelt class")
                        # The server sees the lone CR, and marks the lines it runs on.
                        warned = [";x", ";y", "boat"] if first == b"\r" else ["boat"]
                        self.wait(lambda: self.browser.execute_script(
                            "return [...document.querySelectorAll('.cm-lintRange-warning')].map(mark => mark.textContent)"
                        ) == warned, "the warnings' marks")
                        self.put_cursor(3, len("?The [boa"))
                        self.browser.find_element(By.CSS_SELECTOR, ".cm-content").send_keys(Keys.DELETE)
                        fixed = data.replace(b"boaat", b"boat")
                        self.wait_for_file(fixed)
                        self.wait(lambda: not self.browser.find_elements(By.CSS_SELECTOR, ".cm-lintRange-error"),
                                  "no mark left")
                        self.assertEqual(self.saved_file("mixed.dat"), fixed)

    def test_a_failed_worker_is_told_and_started_again(self):
        # Planted: the listings' worker throws on a file that names PLANTED,
        # and the figures' module on checking one; the server's module on a
        # run of a file that names RUN FAULT; the listing of one that names
        # OUT OF MEMORY stops with status 2, writing nothing.
        with open(os.path.join(SETTINGS.site, "worker-simd.js"), "rb") as script:
            worker = script.read()
        self.site.overrides["/worker-simd.js"] = worker + b"""
;(() => {
  const answer = self.onmessage, post = self.postMessage.bind(self);
  let planted = false, runFault = false;
  const named = (data, name = "PLANTED") => data.bytes && new TextDecoder().decode(data.bytes).includes(name);
  self.onmessage = (event) => {
    if (event.data.type === "phrases" && named(event.data, "OUT OF MEMORY")) {
      return post({ type: "phrases", id: event.data.id, status: 2, json: "", err: "", ms: 0 });
    }
    if (event.data.type === "phrases" && named(event.data)) throw new Error("planted fault");
    planted = event.data.type === "check" && event.data.stats && named(event.data);
    runFault = event.data.type === "run" && named(event.data, "RUN FAULT");
    return answer(event);
  };
  self.postMessage = (message) => {
    if (planted && message.type === "check") throw new Error("planted fault in the module");
    if (runFault && message.type === "run") throw new Error("planted fault in a run");
    post(message);
  };
})();
"""
        self.addCleanup(self.browser.execute_cdp_cmd, "Network.clearBrowserCache", {})
        self.addCleanup(self.site.overrides.clear)
        self.browser.execute_cdp_cmd("Network.clearBrowserCache", {})
        self.load()
        planted = SAMPLE + b"; PLANTED\n"
        self.open_file("planted.dat", planted)
        self.wait(lambda: "planted fault" in self.text("sample-note"), "the listing's failure")
        self.wait(lambda: "planted fault in the module" in self.text("variety"), "the figures' failure")
        self.assertIn("started again", self.text("sample-note"))
        self.assertEqual(self.saved_file("planted.dat"), planted)
        self.assertEqual(self.findings(), native_findings(planted))
        # The workers started again serve the next file.
        self.open_file("broken.dat", RUN_FILES["broken"])
        mark = fingerprint(RUN_FILES["broken"])
        self.wait(lambda: self.element("sample").get_attribute("data-file") == mark
                  and self.element("variety").get_attribute("data-file") == mark, "the next file's panes")
        self.assertEqual((self.listing("sample"), self.text("sample-note")),
                         native_listing(RUN_FILES["broken"], "--sample"))
        self.assertNotIn("planted", self.text("variety"))
        with self.subTest(worker="the server's"):
            faulty = SAMPLE + b"; RUN FAULT\n"
            self.open_file("run.dat", faulty)
            self.wait(lambda: "planted fault in a run" in self.text("run-message"), "the run's failure")
            self.assertEqual(self.findings(), native_findings(faulty))
            # The server's new session has the text: its marks follow the next edit.
            self.type_at_end("?The [boaat] sank.")
            self.wait_for_file(faulty + b"?The [boaat] sank.")
            self.wait(lambda: self.browser.execute_script(
                "return [...document.querySelectorAll('.cm-lintRange-error')].map(mark => mark.textContent).join('')")
                == "[boaat]", "the new session's mark")
        with self.subTest(listing="status 2, nothing written"):
            self.open_file("memory.dat", SAMPLE + b"?OUT OF MEMORY\n")  # not a comment, which lists nothing again
            self.wait(lambda: self.text("sample-note") == "The listing could not be made (exit status 2).",
                      "the listing's status")
        self.browser.get_log("browser")  # the planted faults' own lines

    def test_each_note_once_naming_the_file_as_opened(self):
        self.load()
        self.open_file("broken.dat", RUN_FILES["broken"])
        content = self.browser.find_element(By.CSS_SELECTOR, ".cm-content")
        content.send_keys(Keys.CONTROL, Keys.SHIFT, "m")
        panel = lambda: self.browser.execute_script(
            "return document.querySelector('.cm-panel-lint')?.textContent || ''")
        self.wait(lambda: "the next is seed" in panel(), "the lint panel's notes")
        self.assertEqual(panel().count("the next is seed"), 1)
        self.assertEqual(panel().count("ends no run"), 1)
        self.assertIn(" --preview ", panel())
        self.assertEqual(re.findall(r"--preview \d+ (\S+?\.dat)", panel()), ["broken.dat"])
        with self.subTest(notes="the findings'"):
            for name in ["broken.dat", "my broken.dat"]:
                self.open_file(name, RUN_FILES["broken"] + name.encode() + b"\n")
                with tempfile.TemporaryDirectory() as directory:
                    with open(os.path.join(directory, name), "wb") as file:
                        file.write(RUN_FILES["broken"])
                    done = subprocess.run([SETTINGS.checker, name], cwd=directory, capture_output=True, timeout=60)
                named = re.findall(r"--preview \d+ (.*)$", done.stdout.decode(), re.M)
                self.assertEqual(re.findall(r"--preview \d+ (.*) seed \d+$", self.text("notes")), named)
            self.undo()
            self.undo()
            self.wait_for_file(RUN_FILES["broken"])
        with self.subTest(undo="to the example"):
            self.undo()
            self.wait_for_file(SAMPLE)
            self.type_at_end("?[x]\n")
            self.wait(lambda: "--preview" in panel(), "the example's note")
            self.assertEqual(re.findall(r"--preview \d+ (\S+?\.dat)", panel()), ["talkmill.dat"])

    def put_cursor(self, line, column):
        self.browser.execute_script(
            "const view = window.playgroundEditor; view.focus();"
            "view.dispatch({selection: {anchor: view.state.doc.line(arguments[0]).from + arguments[1]}})", line, column)

    def cursor_line(self):
        return self.browser.execute_script(
            "const view = window.playgroundEditor; return view.state.doc.lineAt(view.state.selection.main.head).number")

    def test_language_server_features(self):
        self.load()
        content = self.browser.find_element(By.CSS_SELECTOR, ".cm-content")
        with self.subTest(feature="hover"):
            placeholder = self.browser.find_element(
                By.XPATH, "//div[contains(@class, 'cm-line')][starts-with(., '?The [boat] came')]//span[. = '[boat]']")
            def hovered():
                return "boat" in self.browser.execute_script(
                    "return [...document.querySelectorAll('.cm-tooltip-hover')].map(tip => tip.textContent).join('')")
            # The pointer rests on the span, off its middle (a boundary between
            # two characters); a rest the editor did not take is tried again.
            for offset in [-1, 1, -2, 2, -1]:
                ActionChains(self.browser).move_to_element_with_offset(
                    placeholder, offset * placeholder.size["width"] // 5, 0).perform()
                try:
                    WebDriverWait(self.browser, 3, poll_frequency=0.05).until(lambda _: hovered())
                    break
                except TimeoutException:
                    pass
            self.assertTrue(hovered(), "the hover on a placeholder")
        with self.subTest(feature="definition"):
            self.put_cursor(11, len("?The [bo"))
            content.send_keys(Keys.F12)
            self.wait(lambda: self.cursor_line() == 20, "the cursor on the class header")
        with self.subTest(feature="rename"):
            self.put_cursor(20, len("*bo"))
            content.send_keys(Keys.F2)
            field = self.wait(lambda: self.browser.find_elements(By.CSS_SELECTOR, ".cm-lsp-rename-panel input[name=name]"),
                              "the rename field")[0]
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys("ship", Keys.ENTER)
            self.wait(lambda: "?The [ship] came in [when]" in self.editor_text() and "\n*ship\n" in self.editor_text(),
                      "the class renamed in its header and templates")
        with self.subTest(feature="completion"):
            self.type_at_end("?A [sh")
            self.wait(lambda: "ship" in [option.get_attribute("textContent") for option in
                                         self.browser.find_elements(By.CSS_SELECTOR, ".cm-completionLabel")],
                      "completion of the class name")

    def test_page_from_disk_in_one_file(self):
        self.browser.get("file://" + os.path.abspath(os.path.join(SETTINGS.site, "playground.html")) + "#seed=1")
        self.wait_for_file(SAMPLE)
        out, err, status = native_run(SAMPLE, 1)
        self.assertEqual(self.run_pane(), (out, out.decode(), err.decode(), str(status)))

    def test_the_page_asks_only_for_its_own_files(self):
        self.browser.execute_cdp_cmd("Network.clearBrowserCache", {})
        self.site.requests.clear()
        self.load()
        self.wait(lambda: self.text("run-status"), "the run")
        # Chromium has WebAssembly's 128-bit lanes: the module with them, alone.
        self.assertEqual(self.browser.execute_script("return window.playgroundModule"), "simd")
        own = {"/index.html", "/start.js", "/playground.js", "/playground.css", "/worker-simd.js",
               "/talkmill-simd.wasm"}
        self.assertEqual(set(self.site.requests), own)
        fetched = self.browser.execute_script(
            "return performance.getEntriesByType('resource').map(entry => entry.name)")
        self.assertEqual([url for url in fetched if not url.startswith(self.site.url)], [])

    def test_a_browser_without_vectors_gets_the_scalar_module(self):
        # Planted before any of the page's scripts: no module with 128-bit lanes validates.
        planted = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "WebAssembly.validate = () => false;"})
        self.addCleanup(self.browser.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": planted["identifier"]})
        self.browser.execute_cdp_cmd("Network.clearBrowserCache", {})
        self.browser.get("about:blank")  # the page loaded anew, not only its fragment changed
        self.site.requests.clear()
        self.load(fragment="#seed=1")
        self.wait_for_file(SAMPLE)
        self.assertEqual(self.browser.execute_script("return window.playgroundModule"), "scalar")
        self.assertEqual({path for path in self.site.requests if "worker" in path or ".wasm" in path},
                         {"/worker.js", "/talkmill.wasm"})
        out, err, status = native_run(SAMPLE, 1)
        self.assertEqual(self.run_pane(), (out, out.decode(), err.decode(), str(status)))
        self.assertEqual(self.findings(), native_findings(SAMPLE))

    def test_the_text_goes_beside_the_server_message_or_in_it(self):
        # Where the browser can tell a text holds no lone surrogate, the text
        # goes beside the server's message; elsewhere in it, as JSON.
        marks = "[...document.querySelectorAll('.cm-lintRange-error')].map(mark => mark.textContent).join('')"
        for tells in (True, False):
            with self.subTest(tells=tells):
                planted = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": (
                    "" if tells else "delete String.prototype.isWellFormed;") + """
                    window.textsApart = [];
                    const post = Worker.prototype.postMessage;
                    Worker.prototype.postMessage = function (message, ...rest) {
                      if (message && message.type === "lsp" && message.body.includes("textDocument/did"))
                        window.textsApart.push(message.apart !== undefined);
                      return post.call(this, message, ...rest);
                    };"""})
                try:
                    self.browser.get("about:blank")
                    self.load()
                    self.type_at_end("?The [boaat] sank.")
                    self.wait(lambda: self.browser.execute_script("return " + marks) == "[boaat]", "the new mark")
                    sent = self.browser.execute_script("return window.textsApart")
                    self.assertGreaterEqual(len(sent), 2)  # the open, and the changes
                    self.assertEqual(set(sent), {tells})
                finally:
                    self.browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                                 {"identifier": planted["identifier"]})

    def load_watching_server_bytes(self, also=""):
        """Loads the page with its posts to workers watched, after the script also: window.sentBytes
        gets the bytes of each didChange given to the server (null for none), window.bytesPosted the
        bytes posted to the server's worker in all."""
        planted = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": also + """
            window.sentBytes = [];
            window.bytesPosted = 0;
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (message, ...rest) {
              if (message && message.type === "lsp" && message.body.includes("textDocument/didChange"))
                window.sentBytes.push(message.apart && message.apart.bytes ? Array.from(message.apart.bytes) : null);
              if (this === window.playgroundWorkers[0] && message)
                window.bytesPosted += (message.bytes || message.apart?.bytes || []).length;
              return post.call(this, message, ...rest);
            };"""})
        self.addCleanup(self.browser.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": planted["identifier"]})
        self.browser.get("about:blank")
        self.load()

    def test_a_keystroke_encodes_its_text_once(self):
        # The server's message and the panes take the same bytes of the
        # keystroke's text, encoded once on the page's thread and sent once to
        # the server's worker; in each code page and with each line end.
        self.load_watching_server_bytes("""
            window.encodedLength = 0;
            for (const name of ["encode", "encodeInto"]) {
              const encode = TextEncoder.prototype[name];
              TextEncoder.prototype[name] = function (text, ...rest) {
                window.encodedLength += text ? text.length : 0;
                return encode.call(this, text, ...rest);
              };
            }""")
        for end, page in [(b"\n", "utf-8"), (b"\r\n", "utf-8"), (b"\r", "cp437")]:
            with self.subTest(end=end, page=page):
                data = end.join([b"; " + "\u00e9".encode(page) + b"x" * 1200, b"?The [a] sat.", b"*a", b"cat", b""])
                self.open_file("encoded.dat", data) if page == "utf-8" else self.open_in_page(data, page)
                self.browser.execute_script("window.encodedLength = 0; window.sentBytes = []; window.bytesPosted = 0;")
                self.type_at_end("\u00e9")
                typed = data + "\u00e9".encode(page)
                self.wait_for_file(typed)
                self.assertEqual(self.browser.execute_script("return window.sentBytes"), [list(typed)])
                # The server's worker is sent them once, its run and check naming them.
                self.assertEqual(self.browser.execute_script("return window.bytesPosted"), len(typed))
                # The text once, and a few short strings; an 8-bit page's bytes
                # are the page's own work, not TextEncoder's.
                encoded = self.browser.execute_script("return window.encodedLength")
                length = len(typed.decode(page))
                self.assertTrue(length <= encoded < 2 * length if page == "utf-8" else encoded < length, encoded)

    def test_random_edits_give_the_server_the_whole_texts_bytes(self):
        # Each edit's bytes, as the server and the panes are given them, are
        # those of the whole text with each line's own end: whatever the
        # file's ends, its code page, and edits that make or join lines.
        self.load_watching_server_bytes()
        lines = ["?The [a] sat.", "*a", "cat", "dog", "; the end"]
        files = [("LF", "utf-8", "\n".join(lines)), ("CR LF", "utf-8", "\r\n".join(lines) + "\r\n"),
                 ("lone CR", "cp437", "\r".join(lines) + "\r\u00e9"),
                 ("mixed", "utf-8", "?The [a] sat.\r\n*a\ncat\rdog\r\n\u00e9\n\r\n")]
        chance = random.Random(30)
        for label, page, text in files:
            with self.subTest(ends=label, page=page):
                data = text.encode(page)
                self.open_file("edited.dat", data) if page == "utf-8" else self.open_in_page(data, page)
                crlf = text.count("\r\n")
                separator = "\r\n" if crlf > text.count("\n") - crlf else "\n"
                parts = re.split("(\r\n|\r|\n)", text)
                doc, ends = "\n".join(parts[0::2]), parts[1::2]
                expected = []
                self.browser.execute_script("window.sentBytes = [];")
                for _ in range(60):
                    # One change, or two at once (as two cursors make).
                    changes = []
                    for _ in range(chance.choice([1, 1, 1, 2])):
                        start = chance.randrange(len(doc) + 1)
                        end = min(len(doc), start + chance.choice([0, 0, 1, 2, 5]))
                        if all(end < other["from"] or start > other["to"] for other in changes):
                            # ASCII alone keeps a UTF-8 text of one byte a character.
                            letters = "ab [\n" if label in ("LF", "CR LF") else "ab [\n\u00e9"
                            insert = "".join(chance.choice(letters) for _ in range(chance.choice([0, 1, 1, 3])))
                            changes.append({"from": start, "to": end, "insert": insert or "x"})
                    for change in sorted(changes, key=lambda change: -change["from"]):
                        start, end, insert = change["from"], change["to"], change["insert"]
                        first, last = doc[:start].count("\n"), doc[:end].count("\n")
                        ends = ends[:first] + [separator] * insert.count("\n") + ends[last:]
                        doc = doc[:start] + insert + doc[end:]
                    pieces = doc.split("\n")
                    expected.append(list("".join(line + end for line, end in zip(pieces, ends + [""])).encode(page)))
                    self.browser.execute_script("window.playgroundEditor.dispatch({changes: arguments[0]})", changes)
                self.wait_for_file(bytes(expected[-1]))
                self.assertEqual(self.browser.execute_script("return window.sentBytes"), expected)

    def open_in_page(self, data, page):
        path = os.path.join(self.files, "encoded.dat")
        with open(path, "wb") as file:
            file.write(data)
        self.element("open-file").send_keys(path)
        self.choose_page(page)
        self.wait_for_file(data)

    def test_both_modules_answer_alike(self):
        # Each module in a worker of its own, asked the same of each file.
        self.load()
        self.browser.set_script_timeout(120)
        lines = {name: [number for number, line in enumerate(data.split(b"\n"), 1) if line.startswith(b"?")]
                 for name, data in MODULE_FILES.items()}
        answers = self.browser.execute_async_script("""
const [files, lines, done] = arguments;
const decode = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
async function answers(script, module) {
  const worker = new Worker(script);
  const wasm = await (await fetch(module)).arrayBuffer();
  let id = 0;
  const pending = new Map();
  const said = [];
  worker.onmessage = (event) => {
    const { ms, ...answer } = event.data;
    if (answer.type === "lsp") said.shift()(answer.bodies);
    if (pending.has(answer.id)) pending.get(answer.id)(answer);
  };
  worker.postMessage({ type: "init", wasm });
  const ask = (fields) => new Promise((resolve) => {
    pending.set(++id, resolve);
    worker.postMessage({ id, ...fields });
  });
  // The language server's answers to a message, its text given apart.
  const tell = (message, apart) => new Promise((resolve) => {
    said.push(resolve);
    worker.postMessage({ type: "lsp", body: JSON.stringify({ jsonrpc: "2.0", ...message }), apart });
  });
  await tell({ id: 0, method: "initialize", params: { capabilities: {} } });
  const now = 1797958800;
  const all = {};
  for (const [name, text] of Object.entries(files)) {
    const bytes = decode(text);
    const asked = [
      { type: "check", bytes, now, stats: false }, { type: "check", bytes, now, stats: true },
      { type: "phrases", bytes, now, count: 20, line: 0 },
      ...lines[name].slice(0, 20).map((line) => ({ type: "phrases", bytes, now, count: 0, line })),
      ...[0, 1, 4660, 65535].map((seed) => ({ type: "run", bytes, seed })),
      { type: "explain", bytes, seed: 4660 },
    ];
    all[name] = [];
    for (const fields of asked) {
      const answer = await ask(fields);
      all[name].push(JSON.stringify({ asked: fields.type, ...answer, id: undefined }));
    }
    const uri = `${name}.dat`;
    const document = { uri, languageId: "talkmill", version: 1, text: "" };
    await tell({ method: "textDocument/didOpen", params: { textDocument: document } }, { bytes, opened: true });
    for (const text of ["e", "the ", "s [", "\\r"]) {
      const params = { command: "talkmill-check.find", arguments: [uri, text, 5] };
      all[name].push(JSON.stringify(await tell({ id: 1, method: "workspace/executeCommand", params })));
    }
  }
  worker.terminate();
  return all;
}
Promise.all([answers("worker.js", "talkmill.wasm"), answers("worker-simd.js", "talkmill-simd.wasm")])
  .then(done, (error) => done({ error: String(error) }));
""", {name: base64.b64encode(data).decode() for name, data in MODULE_FILES.items()}, lines)
        self.assertNotIn("error", answers)
        scalar, simd = answers
        for name in MODULE_FILES:
            with self.subTest(file=name):
                self.assertEqual(len(simd[name]), len(scalar[name]))
                for one, other in zip(simd[name], scalar[name]):
                    self.assertEqual(one, other)
                self.assertNotIn('"type":"failed"', "".join(scalar[name]))

    def test_variety_chart_shows_shares_to_scale(self):
        self.load()
        for name, data in CHART_FILES.items():
            with self.subTest(file=name):
                self.open_file("talkmill.dat", data)
                mark = fingerprint(data)
                self.wait(lambda: self.element("variety").get_attribute("data-file") == mark, "the variety figures")
                stats, uneven = native_stats(data)
                lines = data.decode().split("\n")
                bars = self.browser.execute_script("""
                    return [...document.querySelectorAll('#variety .shares li')].map(item => ({
                        label: item.querySelector('.label').textContent,
                        bar: item.querySelector('.bar').getBoundingClientRect().width,
                        track: item.querySelector('.track').getBoundingClientRect().width}))""")
                templates = stats["templates"][:len(bars)]
                self.assertEqual(len(bars), min(len(stats["templates"]), 40))
                total = sum(template["prints"] for template in stats["templates"])
                for shown, template in zip(bars, templates):
                    opening = " ".join(lines[template["line"] - 1][1:].split()[:3])
                    self.assertIn("line %d" % template["line"], shown["label"])
                    self.assertIn(opening, shown["label"])
                    self.assertGreater(shown["track"], 50)
                    self.assertAlmostEqual(shown["bar"], shown["track"] * template["prints"] / total, delta=1)
                self.assertIn("100%", self.element("variety").find_element(By.TAG_NAME, "figcaption").text)
                listed = self.browser.execute_script(
                    "return [...document.querySelectorAll('#variety .uneven li')].map(item => item.textContent)")
                self.assertEqual(listed, uneven)
                self.assertTrue(uneven)

    # Files from DOS: edited in an 8-bit code page.
    def choose_page(self, page):
        """Takes the notice's offer of the page for the file shown, and waits for its note."""
        self.click_notice("Edit as " + CODE_PAGES[page][0])
        self.wait(lambda: self.text("file-note").endswith(", " + CODE_PAGES[page][0]), "the file read in " + page)

    def editor_doc(self):
        return self.browser.execute_script("return window.playgroundEditor.state.doc.toString()")

    def load_afresh(self):
        """The page as it starts with nothing kept: a file that is not UTF-8 opens read only. The page
        left keeps its work as it goes, the page it reloads to does not."""
        self.load()
        self.browser.execute_script("localStorage.clear()")
        self.load()

    def test_every_byte_round_trips_in_each_code_page(self):
        for page in CODE_PAGES:
            with self.subTest(page=page):
                self.load_afresh()
                self.open_file("every.dat", EVERY_BYTE)
                self.assertIn("not UTF-8", self.text("file-note"))
                self.choose_page(page)
                self.assertEqual(self.element("code-page").get_attribute("value"), page)
                self.assertEqual(self.editor_doc(), re.sub(r"\r\n|\r|\n", "\n", in_page(EVERY_BYTE, page)))
                self.assertEqual(self.saved_file("every.dat"), EVERY_BYTE)
                # Edited after the bytes, they stay as they were.
                self.type_at_end("x")
                self.wait_for_file(EVERY_BYTE + b"x")
                self.assertEqual(self.saved_file("every.dat"), EVERY_BYTE + b"x")
                unmapped = [b for b in range(0x80, 0x100) if in_page(bytes([b]), page) == chr(0xF700 + b)]
                self.assertEqual(self.browser.execute_script(
                    "return [...document.querySelectorAll('.cm-unmappedByte')].map(mark => mark.textContent)"),
                    ["%02X" % b for b in unmapped])

    def test_typing_in_cp437_writes_its_bytes(self):
        self.load()
        data = b"?Caf\x82 [w].\n*w\nna\xefve\n"
        self.open_file("dos.dat", data)
        self.choose_page("cp437")
        self.type_at_end("\u00e9\u00fc\u2591\u00a3")
        typed = data + b"\x82\x81\xb0\x9c"
        self.wait_for_file(typed)
        self.assertEqual(self.saved_file("dos.dat"), typed)
        with self.subTest(typed="a character CP437 lacks"):
            self.type_at_end("\u20ac")
            self.wait(lambda: any('"\u20ac" (U+20AC) has no byte in code page 437 (DOS)' in notice
                                  for notice in self.notices()), "the note on the character refused")
            self.assertNotIn("\u20ac", self.editor_text())
            self.type_at_end("!")
            self.wait_for_file(typed + b"!")
            self.assertEqual(self.saved_file("dos.dat"), typed + b"!")
        with self.subTest(undo="the choice of page"):
            self.load_afresh()
            self.open_file("dos.dat", data)
            self.choose_page("cp437")
            self.undo()
            self.wait(lambda: "read only" in self.text("file-note"), "the file read only again")
            self.assertEqual(self.element("code-page").get_attribute("value"), "utf-8")
            self.assertEqual(self.saved_file("dos.dat"), data)
        with self.subTest(choice="the page's list"):
            Select(self.element("code-page")).select_by_value("iso-8859-1")
            self.wait(lambda: self.text("file-note").endswith(", Latin-1 (ISO-8859-1)"), "the file read in Latin-1")
            self.type_at_end("\u00e9")
            self.wait_for_file(data + b"\xe9")

    def test_outputs_are_read_in_the_files_code_page(self):
        self.load()
        self.open_file("dos.dat", DOS_FILE)
        self.choose_page("cp437")
        with self.subTest(pane="findings"):
            lines, _ = native_lines(DOS_FILE)
            expected = [line[len(b"talkmill.dat:"):].decode("cp437") for line in lines
                        if line.startswith(b"talkmill.dat:") and b": note: " not in line]
            self.assertIn("13: error: unknown class [cl\u00e9s] in phrase 1; did you mean [cl\u00e9]?", expected)
            self.assertEqual(self.findings(), expected)
        with self.subTest(pane="run"):
            self.select_seed(1)
            out, err, status = native_run(DOS_FILE, 1)
            self.assertIn("Caf\u00e9 ".encode("cp437"), out)
            self.assertEqual(self.run_pane(), (out, out.decode("cp437"), err.decode("cp437"), str(status)))
        with self.subTest(pane="sample"):
            mark = fingerprint(DOS_FILE)
            self.wait(lambda: self.element("sample").get_attribute("data-file") == mark, "the sample")
            lines, err = native_lines(DOS_FILE, "--sample")
            self.assertEqual((self.listing("sample"), self.text("sample-note")),
                             ([line.decode("cp437") for line in lines], err.decode("cp437")))
        with self.subTest(pane="template's phrases"):
            self.put_cursor(12, 0)
            self.wait(lambda: self.element("template-phrases").get_attribute("data-line") == "12"
                      and self.element("template-phrases").get_attribute("data-file") == mark, "the template's phrases")
            lines, err = native_lines(DOS_FILE, "--phrases=12")
            self.assertEqual((self.listing("template-phrases"), self.text("template-note")),
                             ([line.decode("cp437") for line in lines], err.decode("cp437")))
        def explained_in_cp437(seed):
            explained = {}
            for line in native_lines(DOS_FILE, "--explain=%d" % seed)[0]:
                place, template, words, rest = line.split(b"\t", 3)
                drawn = sorted({int(word) for word in words.split(b",") if word != b"-"})
                explained[int(place)] = (int(template), drawn, rest.decode("cp437"), None)
            return explained
        with self.subTest(pane="origin of the run's phrase"):
            explained = explained_in_cp437(1)
            place = min(place for place, (line, _, _, _) in explained.items() if line == 12)
            phrase = self.browser.find_element(By.CSS_SELECTOR, "#phrases span[data-place='%d']" % place)
            self.assert_origin(self.origin(phrase.click), 1, place, explained)
        with self.subTest(pane="origin of a listed phrase"):
            item = next(item for item in self.browser.find_elements(By.CSS_SELECTOR, "#sample li")
                        if item.find_element(By.CSS_SELECTOR, "span.phrase").text == "\u251c\u2310\u251c\u2310.")
            seed = int(item.find_element(By.CSS_SELECTOR, "button.seed").text)
            text = item.find_element(By.CSS_SELECTOR, "span.phrase").get_attribute("textContent")
            explained = explained_in_cp437(seed)
            place = min(place for place, (_, _, said, _) in explained.items() if said == text)
            self.assert_origin(self.origin(item.find_element(By.CSS_SELECTOR, "span.phrase").click), seed, place,
                               explained)
        with self.subTest(pane="variety"):
            self.wait(lambda: self.element("variety").get_attribute("data-file") == mark, "the variety figures")
            shown = self.browser.execute_script(
                "const texts = (selector) => [...document.querySelectorAll(selector)].map(item => item.textContent);"
                "return [texts('#variety .shares q'), texts('#variety tr').pop()]")
            self.assertEqual(shown, [["Caf\u00e9 [w] \u00a3\u2550.", "B [w] [cl\u00e9s].", "\u251c\u2310\u251c\u2310."],
                                     "words no run prints[cl\u00e9]: 1"])

    def test_a_diagnostic_after_high_bytes_lands_on_its_columns(self):
        # The file in code page 437, the marks of its errors and warnings, the bytes its quick fix mends.
        cases = [
            (b"?\x82\x9c\xcd\xb0 [boaat] sank.\n*boat\nskiff\n", ["error [boaat]", "warning boat"], b"boaat", b"boat"),
            # 400 bytes of 0x82, twice as many as UTF-8, which the server would cut into records,
            # and a misspelt class of a high byte.
            (b"?" + b"\x82" * 400 + b" [noun]\n?[caf\x83] sank.\n*noun\ncat\n*caf\x82\nx\n",
             ["error [caf\u00e2]", "warning caf\u00e9"], b"[caf\x83]", b"[caf\x82]"),
        ]
        marks = ("return [...document.querySelectorAll('.cm-lintRange-error, .cm-lintRange-warning')]"
                 ".map(mark => (mark.className.includes('error') ? 'error ' : 'warning ') + mark.textContent)")
        for data, marked, wrong, right in cases:
            with self.subTest(marked=marked):
                self.load_afresh()
                self.open_file("dos.dat", data)
                self.choose_page("cp437")
                self.wait(lambda: self.browser.execute_script(marks) == marked, "the marks on the classes")
                content = self.browser.find_element(By.CSS_SELECTOR, ".cm-content")
                content.send_keys(Keys.CONTROL, Keys.SHIFT, "m")
                self.click_when(".cm-panel-lint .cm-diagnosticAction", "the quick fix")
                fixed = data.replace(wrong, right)
                self.wait_for_file(fixed)
                self.assertEqual(self.saved_file("dos.dat"), fixed)

    def test_the_code_page_is_kept_across_reloads(self):
        self.load()
        data = b"?Caf\x82 [w].\n*w\nna\xefve\n"
        self.open_file("dos.dat", data)
        self.choose_page("cp437")
        self.type_at_end("\u00e9")
        self.wait_for_file(data + b"\x82")
        self.browser.get(self.site.url + "index.html")
        self.wait_for_file(data + b"\x82")
        self.assertEqual(self.element("code-page").get_attribute("value"), "cp437")
        self.assertIn("na\u2229ve\n\u00e9", self.editor_doc())
        self.type_at_end("\u00e9")
        self.wait_for_file(data + b"\x82\x82")
        self.assertEqual(self.saved_file("dos.dat"), data + b"\x82\x82")
        with self.subTest(open="another DOS file"):
            other = b"?\xb0 [w].\n*w\n\x82\n"
            self.open_file("other.dat", other)
            self.assertTrue(self.text("file-note").endswith(", code page 437 (DOS)"))
            self.undo()
            self.wait_for_file(data + b"\x82\x82")
            self.assertEqual(self.element("code-page").get_attribute("value"), "cp437")

    def set_viewport(self, width, height):
        """Sizes the window so that the page's viewport is width by height."""
        self.browser.set_window_size(width, height)
        frame = self.browser.execute_script("return outerHeight - innerHeight")  # the width has none
        self.browser.set_window_size(width, height + frame)
        self.wait(lambda: self.browser.execute_script("return [innerWidth, innerHeight]") == [width, height],
                  "a viewport of %dx%d" % (width, height))

    def test_the_editor_fills_the_window_at_each_size(self):
        try:
            for width, height in WINDOW_SIZES:
                with self.subTest(size="%dx%d" % (width, height)):
                    self.set_viewport(width, height)
                    self.load()
                    self.wait(lambda: self.element("variety").get_attribute("data-file") == fingerprint(SAMPLE)
                              and self.element("sample").get_attribute("data-file") == fingerprint(SAMPLE),
                              "the variety figures and the sample")
                    layout = self.browser.execute_script("""
                        const box = document.querySelector('#editor .cm-editor').getBoundingClientRect();
                        const sideways = [document.documentElement, ...document.querySelectorAll('main, section')]
                            .filter(scrolled => scrolled.scrollWidth > scrolled.clientWidth).map(scrolled => scrolled.tagName);
                        return {top: box.top, bottom: box.bottom, window: innerHeight, sideways}""")
                    if SETTINGS.screenshots:
                        self.browser.save_screenshot(
                            os.path.join(SETTINGS.screenshots, "playground-%dx%d.png" % (width, height)))
                    self.assertLessEqual(layout["bottom"], layout["window"])
                    self.assertGreater(layout["bottom"], layout["window"] - 24, layout)
                    self.assertEqual(layout["sideways"], [], "what scrolls sideways")
        finally:
            self.browser.set_window_size(1400, 900)


class JUnitResult(unittest.TextTestResult):
    """Also keeps each case's outcome for the JUnit file the verdict reads."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.cases = []

    def addSuccess(self, test):
        super().addSuccess(test)
        self.cases.append((test.id(), "pass", ""))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.cases.append((test.id(), "fail", self._exc_info_to_string(err, test)))

    def addError(self, test, err):
        super().addError(test, err)
        self.cases.append((test.id(), "fail", self._exc_info_to_string(err, test)))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.cases.append((subtest.id(), "fail", self._exc_info_to_string(err, test)))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.cases.append((test.id(), "skip", reason))


def write_junit(path, cases):
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="web" tests="%d">\n' % len(cases))
        for name, outcome, text in cases:
            short = name.replace("__main__.", "")
            if outcome == "pass":
                out.write('<testcase name=%s status="run"/>\n' % quoteattr(short))
            elif outcome == "skip":
                out.write('<testcase name=%s status="run">\n<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>\n'
                          '<system-out>%s: Skipped\n%s\n</system-out>\n</testcase>\n'
                          % (quoteattr(short), escape(short), escape(text)))
            else:
                raised = [line for line in text.splitlines() if re.match(r"^[\w.]+(Error|Exception)\b", line)]
                first = raised[-1] if raised else "failed"
                out.write('<testcase name=%s status="fail">\n<failure message=%s/>\n<system-out>%s</system-out>\n'
                          '</testcase>\n' % (quoteattr(short), quoteattr(first), escape(text)))
        out.write("</testsuite>\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--talkmill", required=True)
    parser.add_argument("--checker", required=True)
    parser.add_argument("--junit")
    parser.add_argument("--screenshot")
    parser.add_argument("--screenshots", help="a directory for the page's screenshots at each window size")
    parser.add_argument("tests", nargs="*")
    parser.parse_args(namespace=SETTINGS)
    SETTINGS.talkmill = os.path.abspath(SETTINGS.talkmill)
    SETTINGS.checker = os.path.abspath(SETTINGS.checker)
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromNames(["__main__.PlaygroundTest." + name for name in SETTINGS.tests])
             if SETTINGS.tests else loader.loadTestsFromTestCase(PlaygroundTest))
    result = unittest.TextTestRunner(resultclass=JUnitResult, verbosity=2, stream=sys.stdout).run(suite)
    if SETTINGS.junit:
        write_junit(SETTINGS.junit, result.cases)
    passed = sum(1 for case in result.cases if case[1] == "pass")
    failed = sum(1 for case in result.cases if case[1] == "fail")
    print("web: %d passed, %d failed" % (passed, failed))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
