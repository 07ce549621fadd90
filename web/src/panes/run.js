// The run pane: a run's standard output, one span a phrase, its message and
// its exit status.
import { bytesText, fingerprint, toBase64 } from "../file_bytes.js";
import { timings } from "../timings.js";
import { byId } from "./dom.js";

// The bytes and the seed of the run shown.
export const shownRun = { bytes: null, seed: 0 };

// The run's text, each phrase (after its newline) a span holding its place.
function phraseSpans(text) {
  const part = document.createDocumentFragment();
  text.split("\n").forEach((phrase, index) => {
    if (index > 0) part.append("\n");
    if (index === 0) {
      part.append(phrase);
      return;
    }
    const span = Object.assign(document.createElement("span"), { textContent: phrase, className: "phrase", title: "where it came from" });
    span.dataset.place = String(index);
    part.append(span);
  });
  return part;
}

// Shows the run of the seed over the bytes: {status, out, err}, its text
// read in the code page.
export function showRun(result, bytes, page, shownSeed) {
  const phrases = byId("phrases");
  phrases.replaceChildren(phraseSpans(bytesText(result.out, page)));
  phrases.dataset.bytes = toBase64(result.out);
  byId("run-message").textContent = bytesText(result.err, page);
  const status = byId("run-status");
  status.textContent = String(result.status);
  for (const element of [phrases, status]) {
    element.dataset.seed = String(shownSeed);
    element.dataset.file = fingerprint(bytes);
  }
  shownRun.bytes = bytes;
  shownRun.seed = shownSeed;
  timings.runs.push(result.ms);
  timings.lastRun = performance.now();
  timings.firstPhrases ??= timings.lastRun;
}
