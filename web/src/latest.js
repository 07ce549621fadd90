// The panes follow the latest file, seed and line: each asks its worker one
// request at a time, and a change while it waits is taken up when it answers,
// so that no answer of an older request is drawn over a newer one.
import { fingerprint, textBytes } from "./file_bytes.js";
import { file, sameBytes, work } from "./file_state.js";
import { showCheck } from "./panes/findings.js";
import { showSample, showTemplatePhrases, stillShown } from "./panes/listings.js";
import { showRun } from "./panes/run.js";
import { showVariety } from "./panes/variety.js";
import { byId, element } from "./panes/dom.js";
import { timings } from "./timings.js";
import { call } from "./workers.js";

const SAMPLE_SIZE = 20; // as the checker's --sample
// After an edit the listings wait for typing to pause, so as not to take the
// machine from a keystroke's diagnostics; a move of the cursor asks at once.
const LISTING_DELAY = 150;

// What a pane says when its worker failed.
const failure = (what, error) =>
  `The ${what} failed in the page (${error.message}); it was started again and is asked again at the next change.`;

// The bytes as far as the listings go: each comment line short enough to be
// one record, with no end mark in it, cut to its ';', so that typing in a
// comment lists nothing again.
let partOf = { bytes: null, part: null };
function listedPart(bytes) {
  if (partOf.bytes === bytes) return partOf.part;
  const kept = [];
  let at = 0;
  while (at < bytes.length) {
    let end = bytes.indexOf(0x0a, at);
    if (end < 0) end = bytes.length;
    const line = bytes.subarray(at, end);
    const comment = line[0] === 0x3b && line.length <= 498 && !line.includes(0x1a);
    kept.push(comment ? line.subarray(0, 1) : line);
    at = end + 1;
  }
  const part = new Uint8Array(kept.reduce((sum, line) => sum + line.length + 1, 0));
  kept.reduce((offset, line) => {
    part.set(line, offset);
    part[offset + line.length] = 0x0a;
    return offset + line.length + 1;
  }, 0);
  partOf = { bytes, part };
  return part;
}

// A loop of `step`, which asks once and says whether there may be more to
// ask; called while it runs, it leaves the running loop to take the change up.
function latest(step) {
  let busy = false;
  return async () => {
    if (busy) return;
    busy = true;
    try {
      while (await step());
    } finally {
      busy = false;
    }
  };
}

// The panes' refreshers: `refresh({run, check})` after a change of the file
// or the seed, `listings()` after a move of the cursor, whose line
// `cursorLine()` gives; a seed the findings offer goes to `onSeed(seed)`.
export function panesFollow({ cursorLine, onSeed }) {
  // The run pane and the findings.
  let dirty = { run: false, check: false };
  const runAndCheck = latest(async () => {
    if (!dirty.run && !dirty.check) return false;
    const bytes = file.bytes;
    const page = file.view.page;
    const runSeed = work.seed;
    const asked = { ...dirty };
    dirty = { run: false, check: false };
    const jobs = [];
    if (asked.run) {
      jobs.push(
        call("server", "run", { bytes, seed: runSeed }).then(
          (result) => showRun(result, bytes, page, runSeed),
          (error) => showRun({ status: "", out: new Uint8Array(), err: textBytes(failure("run", error), page) }, bytes, page, runSeed),
        ),
      );
    }
    if (asked.check) {
      jobs.push(
        call("server", "check", { bytes, now: Date.now() / 1000, stats: false, name: file.name }).then(
          (result) => showCheck(result, bytes, page, onSeed),
          (error) => showCheck({ json: "null", failure: failure("check", error) }, bytes, page, onSeed),
        ),
      );
    }
    await Promise.all(jobs);
    return true;
  });

  // The variety figures.
  let figuresOf = null;
  const figures = latest(async () => {
    if (figuresOf === file.bytes) return false;
    figuresOf = file.bytes;
    const asked = figuresOf;
    const page = file.view.page;
    try {
      const result = await call("figures", "check", { bytes: asked, now: Date.now() / 1000, stats: true });
      const checked = JSON.parse(result.json);
      if (checked) showVariety(byId("variety"), checked, asked, page);
      timings.figures.push(result.ms);
    } catch (error) {
      byId("variety").replaceChildren(element("p", failure("figures", error)));
    }
    byId("variety").dataset.file = fingerprint(asked);
    timings.lastFigures = performance.now();
    return true;
  });

  // What the file prints: its sample, then the phrases of the template on
  // the cursor's line, read in the file's code page.
  let sampleOf = { part: null, page: null };
  let templateOf = { part: null, page: null, line: 0 };
  const listed = (count, line, bytes, page) =>
    call("listings", "phrases", { bytes, now: Date.now() / 1000, count, line, page }).catch((error) => ({
      status: "",
      err: failure("listing", error),
    }));
  const listings = latest(async () => {
    const bytes = file.bytes;
    const page = file.view.page;
    const line = cursorLine();
    const part = listedPart(bytes);
    const sameAs = (of) => of.part !== null && of.page === page && sameBytes(of.part, part);
    if (!sameAs(sampleOf)) {
      sampleOf = { part, page };
      const result = await listed(SAMPLE_SIZE, 0, bytes, page);
      showSample(result, bytes);
      timings.samples.push(result.ms);
    } else if (templateOf.line !== line || !sameAs(templateOf)) {
      templateOf = { part, page, line };
      stillShown("sample", bytes);
      const result = await listed(0, line, bytes, page);
      showTemplatePhrases(result, bytes, line);
      timings.listings.push(result.ms);
      timings.lastListing = performance.now();
    } else {
      stillShown("sample", bytes);
      stillShown("template-phrases", bytes);
      return false;
    }
    return true;
  });

  let listingTimer = null;
  const refresh = (changed) => {
    dirty = { run: dirty.run || changed.run, check: dirty.check || changed.check };
    figures();
    clearTimeout(listingTimer);
    listingTimer = setTimeout(listings, LISTING_DELAY);
    runAndCheck();
  };
  return { refresh, listings };
}
