// The playground's first script: starts the module's workers while the
// page's larger script loads.
import { fromBase64 } from "./file_bytes.js";

// Three workers of the module: one serves the language server, the runs and
// the findings; the others the variety figures and the phrase listings,
// which take longer, so that they never hold up the diagnostics of a
// keystroke, nor each other.
function startWorkers() {
  const embedded = window.TALKMILL_EMBEDDED;
  let url = "worker.js";
  let wasm;
  if (embedded) {
    url = URL.createObjectURL(new Blob([fromBase64(embedded.worker)], { type: "text/javascript" }));
    wasm = Promise.resolve(fromBase64(embedded.wasm).buffer);
  } else {
    wasm = fetch("talkmill.wasm").then((answer) => answer.arrayBuffer());
  }
  const workers = [new Worker(url), new Worker(url), new Worker(url)];
  // What they say before the page's script listens is kept for it.
  for (const worker of workers) {
    worker.early = [];
    worker.onmessage = (event) => worker.early.push(event);
  }
  wasm.then((bytes) => workers.forEach((worker) => worker.postMessage({ type: "init", wasm: bytes.slice(0) })));
  return workers;
}
window.playgroundWorkers = startWorkers();
