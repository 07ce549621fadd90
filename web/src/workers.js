// The calls to the workers, started by start.js before the page's script
// loaded: one serves the language server, the runs and the findings, the
// others the figures and the listings. One that fails is started again; its
// calls in flight reject, or are asked of the new worker.
import { timings } from "./timings.js";

const ROLES = ["server", "figures", "listings"];
const workers = {};
const pending = new Map();
let nextId = 1;
let hooks = { lsp: () => {}, restarted: () => {} };
// The bytes the server's worker was last given beside a message, which a
// call of its with the same bytes names instead of sending them again.
let serverBytes = null;

function adopt(role, started) {
  workers[role] = started;
  window.playgroundWorkers[ROLES.indexOf(role)] = started;
  started.onmessage = (event) => answered(role, event);
  started.onerror = (event) => {
    event.preventDefault();
    failed(role, started, event.message || "the worker stopped");
  };
  started.onmessageerror = () => failed(role, started, "a message could not be read");
  // After the page's script has run through, when all it names is there.
  const early = started.early.splice(0);
  queueMicrotask(() => {
    for (const event of early) {
      if (event.type === "error") failed(role, started, event.message || "the worker stopped");
      else answered(role, event);
    }
  });
}

function answered(role, event) {
  const message = event.data;
  if (message.type === "ready") {
    timings.ready ??= performance.now();
  } else if (message.type === "failed") {
    failed(role, workers[role], message.error, message.id);
  } else if (message.type === "lsp") {
    timings.server.push(message.ms);
    for (const body of message.bodies) hooks.lsp(body);
  } else if (pending.has(message.id)) {
    pending.get(message.id).resolve(message);
    pending.delete(message.id);
  }
}

// The worker of the role started anew: the requests that fails says fail
// with error, the others are asked of the new worker.
function renew(role, fails, error) {
  workers[role].terminate();
  adopt(role, window.startPlaygroundWorker());
  if (role === "server") serverBytes = null;
  for (const [id, asked] of pending) {
    if (asked.role !== role) continue;
    if (fails(id)) {
      pending.delete(id);
      asked.reject(new Error(error));
    } else {
      workers[role].postMessage(asked.message);
    }
  }
  hooks.restarted(role);
}

// The request that failed, when the worker says which, fails; the others
// are asked of the new worker. Of one that stopped, all fail.
function failed(role, stopped, error, failedId) {
  if (workers[role] === stopped) renew(role, (id) => failedId === undefined || id === failedId, error);
}

// Starts the worker of the role anew, its requests asked of the new one;
// the language server's session starts again with it.
export const restart = (role) => renew(role, () => false);

// Before the language client's first message, which this module's importers send.
ROLES.forEach((role, index) => adopt(role, window.playgroundWorkers[index]));

// Of what the workers say, `lsp(body)` is given each of the language
// server's messages, and `restarted(role)` is told of a new worker.
export function listenToWorkers(given) {
  hooks = given;
}

// Asks a worker of the role: resolves with its answer, rejects when it fails.
// Of the server's, bytes it was given last are named, not sent again.
export function call(role, type, fields) {
  const id = nextId++;
  const message = { type, id, ...fields };
  return new Promise((resolve, reject) => {
    pending.set(id, { role, resolve, reject, message });
    const shared = role === "server" && fields.bytes !== undefined && fields.bytes === serverBytes;
    workers[role].postMessage(shared ? { ...message, bytes: undefined, serverBytes: true } : message);
  });
}

// Sends the language server a message, with its document's text apart
// ({bytes, opened}) when given; its answers come to `lsp`.
export function toServer(body, apart) {
  if (apart?.bytes) serverBytes = apart.bytes;
  workers.server.postMessage({ type: "lsp", body, apart });
}
