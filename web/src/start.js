// The playground's first script: starts the module's workers while the
// page's larger script loads.
import { fromBase64 } from "./file_bytes.js";

// The smallest module with a 128-bit vector instruction (i8x16.popcnt of
// a splat): a browser that validates it runs the module built with the
// lanes, and its worker; another, the scalar module.
const VECTOR_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);
const vectors = WebAssembly.validate(VECTOR_PROBE);
window.playgroundModule = vectors ? "simd" : "scalar";

const embedded = window.TALKMILL_EMBEDDED;
const url = embedded
  ? URL.createObjectURL(
      new Blob([fromBase64(vectors ? embedded.workerSimd : embedded.worker)], { type: "text/javascript" }),
    )
  : vectors
    ? "worker-simd.js"
    : "worker.js";
// The module compiled once, here, for all the workers, which then share its
// code and the faster code the engine makes of its busiest functions; its
// bytes, for each worker to compile, where it cannot be.
const wasm = (
  embedded
    ? Promise.resolve(fromBase64(vectors ? embedded.wasmSimd : embedded.wasm).buffer)
    : fetch(vectors ? "talkmill-simd.wasm" : "talkmill.wasm").then((answer) => answer.arrayBuffer())
).then((bytes) => WebAssembly.compile(bytes).catch(() => bytes));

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
  wasm.then((module) =>
    worker.postMessage({ type: "init", wasm: module instanceof ArrayBuffer ? module.slice(0) : module }),
  );
  return worker;
};

// Three workers: one serves the language server, the runs and the findings;
// the others the variety figures and the phrase listings, which take
// longer, so that they never hold up the diagnostics of a keystroke, nor
// each other.
window.playgroundWorkers = Array.from({ length: 3 }, () => window.startPlaygroundWorker());
