// The playground's worker: the WebAssembly module off the page's thread.
// Messages in: {type: "init", wasm} (the module compiled, or its bytes),
// {type: "lsp", body, apart}, {type: "run", id, bytes, seed}, {type: "check",
// id, bytes, now, stats, name}, {type: "phrases", id, bytes, now, count, line,
// page}, {type: "explain", id, bytes, seed, page}, {type: "listed", id,
// listing, index}, page being the code page the texts are read in, bytes
// left out (serverBytes set) for those given beside the last server's
// message; each is answered with the same type (and id),
// the language server's with {type: "lsp", bodies}; one that fails, with
// {type: "failed", id, error}.
import { UTF8 } from "./code_pages.js";
import { bytesText, fieldBase64, fieldText } from "./file_bytes.js";
import { startEngine } from "./engine.js";

let engine = null;
const waiting = [];
// The bytes given last beside a server's message, which a request with
// serverBytes set takes as its own.
let lastBytes = null;

// A listed phrase longer than this is sent cut to it: the page draws
// thousands of rows, and a phrase may be tens of kilobytes.
const SHOWN_LENGTH = 200;
const encoder = new TextEncoder();
// The whole phrases of the last sample and the last template's listing, by
// the id of the request that listed them.
const listed = new Map();

// A phrase as the page draws it: {count, seed, text[, text_base64]}, its
// text cut to its first SHOWN_LENGTH characters (not splitting a pair) and
// " … (N KB)", its size rounded up, when longer; `cut` is then its byte length.
function shown(entry) {
  if (entry.text.length <= SHOWN_LENGTH) return entry;
  const end = /[\ud800-\udbff]/.test(entry.text[SHOWN_LENGTH - 1]) ? SHOWN_LENGTH - 1 : SHOWN_LENGTH;
  const size = entry.text_base64 !== undefined ? Math.floor((entry.text_base64.replace(/=+$/, "").length * 3) / 4) : encoder.encode(entry.text).length;
  const { text_base64, ...rest } = entry;
  return { ...rest, text: `${entry.text.slice(0, end)} … (${Math.ceil(size / 1024)} KB)`, cut: size };
}

// A listed phrase read in an 8-bit code page, its bytes always beside it.
function inPage(entry, page) {
  if (page === UTF8) return entry;
  const read = { ...entry, text: fieldText(entry, "text", page), text_base64: fieldBase64(entry, "text") };
  if (entry.cut_short !== undefined) read.cut_short = fieldText(entry, "cut_short", page);
  return read;
}

// The checker's listing, parsed here rather than on the page: {status, err,
// entries, listed}, `listed` being false when it wrote nothing; its texts
// read in the message's code page.
function listing(message, result) {
  const page = message.page ?? UTF8;
  const written = result.json ? JSON.parse(result.json).files[0] : null;
  const entries = (written ? (message.count ? written.sample : written.phrases) : []).map((entry) => inPage(entry, page));
  listed.set(message.count ? "sample" : "template", { id: message.id, entries });
  const cutShort = written && written.cut_short !== undefined ? fieldText(written, "cut_short", page) : undefined;
  return { status: result.status, err: bytesText(result.err, page), listed: written !== null, entries: entries.map(shown), cutShort };
}

// A fault of the module's (an abort, memory run out) is told to the page,
// which starts the worker again: the module may not be used after one.
function handle(message) {
  if (message.type === "lsp" && message.apart?.bytes) lastBytes = message.apart.bytes;
  if (message.serverBytes) message.bytes = lastBytes;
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
      const bodies = engine.lsp(message.body, message.apart);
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
      const result = listing(message, engine.phrases(message.bytes, message.now, message.count, message.line));
      self.postMessage({ type: "phrases", id: message.id, ...result, ms: performance.now() - started });
      break;
    }
    case "listed": {
      const kept = [...listed.values()].find((one) => one.id === message.listing);
      self.postMessage({ type: "listed", id: message.id, entry: kept ? kept.entries[message.index] ?? null : null });
      break;
    }
    case "explain": {
      const result = engine.explain(message.bytes, message.seed);
      self.postMessage({ type: "explain", id: message.id, ...result, err: bytesText(result.err, message.page ?? UTF8) });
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
