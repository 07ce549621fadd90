// The playground's first script: starts the module's workers while the
// page's larger script loads.
import { fromBase64 } from "./file_bytes.js";

const embedded = window.TALKMILL_EMBEDDED;
const url = embedded
  ? URL.createObjectURL(new Blob([fromBase64(embedded.worker)], { type: "text/javascript" }))
  : "worker.js";
const wasm = embedded
  ? Promise.resolve(fromBase64(embedded.wasm).buffer)
  : fetch("talkmill.wasm").then((answer) => answer.arrayBuffer());

// A worker of the module; what it says before the page's script listens is
// kept for it.
window.startPlaygroundWorker = () => {
  const worker = new Worker(url);
  worker.early = [];
  worker.onmessage = (event) => worker.early.push(event);
  worker.onerror = (event) => {
    event.preventDefault();
    worker.early.push(event);
  };
  wasm.then((bytes) => worker.postMessage({ type: "init", wasm: bytes.slice(0) }));
  return worker;
};

// Three workers: one serves the language server, the runs and the findings;
// the others the variety figures and the phrase listings, which take
// longer, so that they never hold up the diagnostics of a keystroke, nor
// each other.
window.playgroundWorkers = Array.from({ length: 3 }, () => window.startPlaygroundWorker());
