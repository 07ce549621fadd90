// The run pane: a run's standard output, its message and its exit status.
import { fingerprint, toBase64 } from "../file_bytes.js";
import { timings } from "../timings.js";
import { byId } from "./dom.js";

const lossy = new TextDecoder();

// Shows the run of the seed over the bytes: {status, out, err}.
export function showRun(result, bytes, shownSeed) {
  const phrases = byId("phrases");
  phrases.textContent = lossy.decode(result.out);
  phrases.dataset.bytes = toBase64(result.out);
  byId("run-message").textContent = lossy.decode(result.err);
  const status = byId("run-status");
  status.textContent = String(result.status);
  for (const element of [phrases, status]) {
    element.dataset.seed = String(shownSeed);
    element.dataset.file = fingerprint(bytes);
  }
  timings.runs.push(result.ms);
  timings.lastRun = performance.now();
  timings.firstPhrases ??= timings.lastRun;
}
