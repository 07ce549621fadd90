// The playground's worker: the WebAssembly module off the page's thread.
// Messages in: {type: "init", wasm}, {type: "lsp", body}, {type: "run", id,
// bytes, seed}, {type: "check", id, bytes, now, stats, name}, {type: "phrases",
// id, bytes, now, count, line}, {type: "explain", id, bytes, seed}; each is answered with
// the same type (and id), the language server's with {type: "lsp", bodies};
// one that fails, with {type: "failed", id, error}.
import { startEngine } from "./engine.js";

let engine = null;
const waiting = [];

// A fault of the module's (an abort, memory run out) is told to the page,
// which starts the worker again: the module may not be used after one.
function handle(message) {
  try {
    answer(message);
  } catch (error) {
    self.postMessage({ type: "failed", id: message.id, error: String(error.message || error) });
  }
}

function answer(message) {
  switch (message.type) {
    case "lsp": {
      const started = performance.now();
      const bodies = engine.lsp(message.body);
      self.postMessage({ type: "lsp", bodies, ms: performance.now() - started });
      break;
    }
    case "run": {
      const started = performance.now();
      const result = engine.run(message.bytes, message.seed);
      self.postMessage({ type: "run", id: message.id, ...result, ms: performance.now() - started });
      break;
    }
    case "check": {
      const started = performance.now();
      const json = engine.check(message.bytes, message.now, message.stats, message.name);
      self.postMessage({ type: "check", id: message.id, json, ms: performance.now() - started });
      break;
    }
    case "phrases": {
      const started = performance.now();
      const result = engine.phrases(message.bytes, message.now, message.count, message.line);
      self.postMessage({ type: "phrases", id: message.id, ...result, ms: performance.now() - started });
      break;
    }
    case "explain": {
      const result = engine.explain(message.bytes, message.seed);
      self.postMessage({ type: "explain", id: message.id, ...result });
      break;
    }
  }
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === "init") {
    try {
      engine = await startEngine(message.wasm);
    } catch (error) {
      self.postMessage({ type: "failed", error: String(error.message || error) });
      return;
    }
    self.postMessage({ type: "ready" });
    waiting.splice(0).forEach(handle);
  } else if (engine) {
    handle(message);
  } else {
    waiting.push(message);
  }
};
