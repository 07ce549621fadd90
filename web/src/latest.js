// The panes follow the latest file, seed and line: each asks its worker one
// request at a time, and a change while it waits is taken up when it answers,
// so that no answer of an older request is drawn over a newer one.
import { fingerprint, textBytes } from "./file_bytes.js";
import { file, work } from "./file_state.js";
import { showCheck } from "./panes/findings.js";
import { showSample, showTemplatePhrases } from "./panes/listings.js";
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
    const runSeed = work.seed;
    const asked = { ...dirty };
    dirty = { run: false, check: false };
    const jobs = [];
    if (asked.run) {
      jobs.push(
        call("server", "run", { bytes, seed: runSeed }).then(
          (result) => showRun(result, bytes, runSeed),
          (error) => showRun({ status: "", out: new Uint8Array(), err: textBytes(failure("run", error)) }, bytes, runSeed),
        ),
      );
    }
    if (asked.check) {
      jobs.push(
        call("server", "check", { bytes, now: Date.now() / 1000, stats: false, name: file.name }).then(
          (result) => showCheck(result, bytes, onSeed),
          (error) => showCheck({ json: "null", failure: failure("check", error) }, bytes, onSeed),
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
    try {
      const result = await call("figures", "check", { bytes: asked, now: Date.now() / 1000, stats: true });
      const checked = JSON.parse(result.json);
      if (checked) showVariety(byId("variety"), checked, asked);
      timings.figures.push(result.ms);
    } catch (error) {
      byId("variety").replaceChildren(element("p", failure("figures", error)));
    }
    byId("variety").dataset.file = fingerprint(asked);
    timings.lastFigures = performance.now();
    return true;
  });

  // What the file prints: its sample, then the phrases of the template on
  // the cursor's line.
  let sampleOf = null;
  let templateOf = { bytes: null, line: 0 };
  const listed = (count, line, bytes) =>
    call("listings", "phrases", { bytes, now: Date.now() / 1000, count, line }).catch((error) => ({
      status: "",
      json: "",
      err: failure("listing", error),
    }));
  const listings = latest(async () => {
    const bytes = file.bytes;
    const line = cursorLine();
    if (sampleOf !== bytes) {
      sampleOf = bytes;
      const result = await listed(SAMPLE_SIZE, 0, bytes);
      showSample(result, bytes);
      timings.samples.push(result.ms);
    } else if (templateOf.bytes !== bytes || templateOf.line !== line) {
      templateOf = { bytes, line };
      const result = await listed(0, line, bytes);
      showTemplatePhrases(result, bytes, line);
      timings.listings.push(result.ms);
      timings.lastListing = performance.now();
    } else {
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
