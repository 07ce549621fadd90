#!/usr/bin/python3
"""The playground's figures in headless Chromium beside the native ones.

Size (gzip -9) of what the page loads; first findings and phrases after a
cold load; keystroke to diagnostics and to the run pane on the typical file;
diagnostics on the full-capacity file and the variety figures of the typical
one, against the native in-process check (check_bench) of the same files, as
ratios; the typical file's sample and first template's phrases, against the
native listings in process (talkmill_bench) made by the module's own calls
(the check, the listing written as JSON and read back), and beside them the
phrases worked out alone; the module's sample is asked of its worker again
and again, its first after the load shown too. Every time is a median.
Usage: bench/web_bench.py --site DIR --build BENCH_BUILD_DIR
"""
import argparse
import base64
import gzip
import os
import statistics
import subprocess
import sys
import json
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from playground_test import Site, start_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

# What Chromium loads: the module with 128-bit lanes and its worker; a
# browser without them loads the scalar pair instead.
PAGE_FILES = ["index.html", "start.js", "playground.js", "playground.css", "worker-simd.js", "talkmill-simd.wasm"]
SCALAR_FILES = ["worker.js", "talkmill.wasm"]
COLD_LOADS = 5

# Edits the first line and undoes it, by turns, and resolves to how long after
# the edit the diagnostics, the run pane, the findings and the variety figures
# came, and how long the module took over the figures.
EDIT = """
const done = arguments[arguments.length - 1];
const view = window.playgroundEditor, times = window.playgroundTimings;
const line = view.state.doc.line(1);
const start = performance.now();
const inserting = arguments[0];
view.dispatch(inserting ? { changes: { from: line.to, insert: "x" } }
                        : { changes: { from: line.to - 1, to: line.to } });
(function wait() {
  if (times.lastDiagnostics > start && times.lastRun > start && times.lastCheck > start &&
      times.lastFigures > start) {
    done([times.lastDiagnostics - start, times.lastRun - start, times.lastCheck - start,
          times.lastFigures - start, times.figures[times.figures.length - 1]]);
  } else {
    setTimeout(wait, 0);
  }
})();
"""


def median(values):
    return statistics.median(values)


TIME_UNITS = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}


def native_microseconds(build, data, program, names):
    """The real time of each benchmark of program, in microseconds."""
    done = subprocess.run([os.path.join(build, "bench", program),
                           "--benchmark_filter=^(%s)$" % "|".join(names), "--benchmark_format=json",
                           "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                          env=dict(os.environ, TALKMILL_BENCH_DATA=data), capture_output=True, check=True, text=True)
    figures = {}
    for result in json.loads(done.stdout)["benchmarks"]:
        if result.get("aggregate_name") == "median":
            figures[result["run_name"]] = result["real_time"] * TIME_UNITS[result["time_unit"]]
    return figures


def cold_loads(site):
    findings, phrases = [], []
    for _ in range(COLD_LOADS):
        browser = start_browser(tempfile.mkdtemp())
        try:
            browser.get(site.url + "index.html#seed=1")
            browser.set_script_timeout(30)
            first = browser.execute_async_script("""
                const done = arguments[arguments.length - 1];
                (function wait() {
                  const t = window.playgroundTimings;
                  if (t && t.firstFindings !== null && t.firstPhrases !== null) done([t.firstFindings, t.firstPhrases]);
                  else setTimeout(wait, 5);
                })();""")
            findings.append(first[0])
            phrases.append(first[1])
        finally:
            browser.quit()
    return median(findings), median(phrases)


def edits(browser, site, path, count):
    browser.get(site.url + "index.html#seed=1")
    browser.execute_script("localStorage.clear()")
    browser.find_element(By.ID, "open-file").send_keys(path)
    browser.set_script_timeout(120)
    browser.execute_async_script(EDIT, True)  # the first edit after the file's own check
    browser.execute_async_script(EDIT, False)
    results = [browser.execute_async_script(EDIT, i % 2 == 0) for i in range(count)]
    return [median(column) for column in zip(*results)]


# Moves the cursor to a line and resolves to how long after it the listing of
# its template's phrases was drawn, and how long the module took over it.
LISTING = """
const done = arguments[arguments.length - 1];
const view = window.playgroundEditor, times = window.playgroundTimings;
const list = document.getElementById("template-phrases");
const line = arguments[0];
const start = performance.now();
view.dispatch({ selection: { anchor: view.state.doc.line(line).from } });
(function wait() {
  if (times.lastListing > start && list.dataset.line === String(line)) {
    done([times.lastListing - start, times.listings[times.listings.length - 1]]);
  } else {
    setTimeout(wait, 0);
  }
})();
"""


# Asks the listings' worker for the sample of the file count times over,
# warm, and resolves to the module's time of each.
SAMPLES = """
const [data, count, done] = arguments;
const worker = window.playgroundWorkers[2];
const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
const times = [];
const ask = () => worker.postMessage({ type: "phrases", id: 1e9 + times.length, bytes, now: Date.now() / 1000,
                                       count: 20, line: 0, page: "utf-8" });
worker.addEventListener("message", function listen(event) {
  if (event.data.type !== "phrases" || event.data.id < 1e9) return;
  times.push(event.data.ms);
  if (times.length < count) ask();
  else { worker.removeEventListener("message", listen); done(times); }
});
ask();
"""


def listings(browser, site, path, count):
    """Moves between the file's first template and the line before it, by turns."""
    browser.get(site.url + "index.html#seed=1")
    browser.execute_script("localStorage.clear()")
    browser.set_script_timeout(120)
    browser.execute_async_script(
        "const done = arguments[arguments.length - 1]; (function wait() {"
        " if (window.playgroundTimings.samples.length > 0) done(); else setTimeout(wait, 5); })();")
    browser.find_element(By.ID, "open-file").send_keys(path)
    with open(path, "rb") as file:
        first = next(number for number, line in enumerate(file.read().split(b"\n"), 1) if line.startswith(b"?"))
    browser.execute_async_script(
        "const done = arguments[arguments.length - 1]; (function wait() {"
        " if (window.playgroundTimings.samples.length > 1) done(); else setTimeout(wait, 5); })();")
    sample = browser.execute_script("return window.playgroundTimings.samples[1]")
    browser.execute_async_script(LISTING, first - 1 if first > 1 else first + 1)
    results = []
    for _ in range(count):
        results.append(browser.execute_async_script(LISTING, first))
        browser.execute_async_script(LISTING, first - 1 if first > 1 else first + 1)
    with open(path, "rb") as file:
        samples = browser.execute_async_script(SAMPLES, base64.b64encode(file.read()).decode(), count)
    return sample, median(samples), [median(column) for column in zip(*results)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--build", required=True)
    settings = parser.parse_args()
    data = tempfile.mkdtemp(prefix="talkmill-web-bench-")
    subprocess.run([os.path.join(settings.build, "bench", "make_data"), data], check=True, capture_output=True)

    print("== the playground (headless Chromium)")
    total = 0
    # A site built before the module with the lanes has the scalar pair alone.
    lanes = os.path.exists(os.path.join(settings.site, PAGE_FILES[-1]))
    page_files = PAGE_FILES if lanes else PAGE_FILES[:-2] + SCALAR_FILES
    for name in page_files:
        with open(os.path.join(settings.site, name), "rb") as file:
            size = len(gzip.compress(file.read(), 9))
        total += size
        print("%-44s %8.1f KB gzip" % (name, size / 1024))
    print("%-44s %8.1f KB gzip (limit 400)" % ("the page in all", total / 1024))
    scalar = total
    for name, instead in zip(SCALAR_FILES, page_files[-2:]):
        for file_name, sign in [(name, 1), (instead, -1)]:
            with open(os.path.join(settings.site, file_name), "rb") as file:
                scalar += sign * len(gzip.compress(file.read(), 9))
    print("%-44s %8.1f KB gzip (limit 400)" % ("the page with the scalar module instead", scalar / 1024))

    native = native_microseconds(settings.build, data, "check_bench",
                                 ["BM_CheckStreamWithStatsTypical", "BM_ReplayFullOneAtATime"])
    native.update(native_microseconds(settings.build, data, "check_bench",
                                      ["BM_CheckBytesFull", "BM_LspChangeToDiagnosticsFull"]))
    site = Site(settings.site)
    try:
        findings, phrases = cold_loads(site)
        print("%-44s %8.1f ms (limit 300)" % ("cold load to first findings", findings))
        print("%-44s %8.1f ms (limit 300)" % ("cold load to first phrases", phrases))
        browser = start_browser(tempfile.mkdtemp())
        try:
            diagnostics, run, check, variety, module = edits(browser, site, os.path.join(data, "typical.dat"), 40)
            print("%-44s %8.1f ms (limit 16)" % ("typical file: keystroke to diagnostics", diagnostics))
            print("%-44s %8.1f ms (limit 16)" % ("typical file: keystroke to run pane", run))
            print("%-44s %8.1f ms" % ("typical file: keystroke to findings list", check))
            print("%-44s %8.1f ms" % ("typical file: keystroke to variety figures", variety))
            stats_native = native["BM_CheckStreamWithStatsTypical"] / 1000
            print("%-44s %8.1f ms, native %.1f ms: %.2fx (limit 1.5x)"
                  % ("typical file: check with variety figures", module, stats_native, module / stats_native))
            diagnostics, run, check, variety, module = edits(browser, site, os.path.join(data, "full.dat"), 6)
            for label, name in [("check", "BM_CheckBytesFull"), ("server", "BM_LspChangeToDiagnosticsFull")]:
                figure = native[name] / 1000
                print("%-44s %8.1f ms, native %s %.1f ms: %.2fx (limit 2x)"
                      % ("full-capacity file: keystroke to diagnostics", diagnostics, label, figure, diagnostics / figure))
            print("%-44s %8.1f ms" % ("full-capacity file: keystroke to run pane", run))
            # Natively, the module's own calls (the check, the listing written
            # as JSON and read back), and the phrases worked out alone.
            listed = native_microseconds(settings.build, data, "talkmill_bench",
                                         ["BM_SampleTypical", "BM_PhrasesTypical", "BM_SampleTypicalAsModule",
                                          "BM_PhrasesTypicalAsModule"])
            # A browser of its own: one that kept the work of the edits above
            # would start on that file, whose sample would be taken for this one's.
            browser.quit()
            browser = start_browser(tempfile.mkdtemp())
            first_sample, sample, (drawn, module) = listings(browser, site, os.path.join(data, "typical.dat"), 10)
            for label, figure, name in [("the sample", sample, "BM_SampleTypical"),
                                        ("first template's phrases", module, "BM_PhrasesTypical")]:
                same = listed[name + "AsModule"] / 1000
                print("%-44s %8.1f ms, native same calls %.2f ms: %.2fx (limit 3x); its phrases alone %.2f ms"
                      % ("typical file: %s, module" % label, figure, same, figure / same, listed[name] / 1000))
            print("%-44s %8.1f ms" % ("typical file: the sample, first after load", first_sample))
            print("%-44s %8.1f ms" % ("typical file: cursor to its phrases drawn", drawn))
            # Natively, the runs replayed without the lanes take this long.
            print("%-44s %8.1f ms" % ("full-capacity file: native scalar replay alone",
                                      native["BM_ReplayFullOneAtATime"] / 1000))
        finally:
            browser.quit()
    finally:
        site.close()


if __name__ == "__main__":
    main()
