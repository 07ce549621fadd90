// The playground's page: the editor and the language server's features in
// it, the run pane, the findings, what the file prints, the variety
// figures, files and links. All
// of the checking and running is the C++ module's, in the worker.
import { basicSetup } from "codemirror";
import { EditorView, ViewPlugin, keymap } from "@codemirror/view";
import { EditorState } from "@codemirror/state";
import { setDiagnostics, lintGutter } from "@codemirror/lint";
import {
  LSPClient,
  LSPPlugin,
  findReferencesKeymap,
  hoverTooltips,
  jumpToDefinitionKeymap,
  renameKeymap,
  serverCompletion,
} from "@codemirror/lsp-client";
import example from "../../examples/talkmill.dat";
import { fingerprint, fromBase64, readBytes, textBytes, toBase64 } from "./file_bytes.js";
import { talkmill, talkmillHighlighting } from "./language.js";
import { packFile, readFragment, unpackFile, writeFragment } from "./share.js";
import { showVariety } from "./variety.js";

const SEED_COUNT = 65536;
const SAMPLE_SIZE = 20; // as the checker's --sample
const URI = "file:///talkmill.dat";
const STORAGE_KEY = "talkmill-playground";
const byId = (id) => document.getElementById(id);
const lossy = new TextDecoder();

// For the benchmarks: when each result was shown, in milliseconds from the
// page's start, and how long the module took over each.
const timings = (window.playgroundTimings = {
  started: performance.now(),
  firstFindings: null,
  firstPhrases: null,
  ready: null,
  lastDiagnostics: 0,
  lastRun: 0,
  lastCheck: 0,
  lastFigures: 0,
  lastListing: 0,
  checks: [],
  runs: [],
  figures: [],
  samples: [],
  listings: [],
  server: [],
});

// The file: its name and bytes, and how the editor holds them.
const file = { name: "talkmill.dat", bytes: example, view: readBytes(example) };
let seed = 0;

// The workers, started by start.js before this script loaded.
const [worker, figures, listings] = window.playgroundWorkers;

const lspHandlers = new Set();
const pending = new Map();
let nextId = 1;
function answered(event) {
  const message = event.data;
  if (message.type === "ready") {
    timings.ready ??= performance.now();
  } else if (message.type === "lsp") {
    timings.server.push(message.ms);
    for (const body of message.bodies) for (const handler of lspHandlers) handler(body);
  } else if (pending.has(message.id)) {
    pending.get(message.id)(message);
    pending.delete(message.id);
  }
}
for (const started of [worker, figures, listings]) {
  started.onmessage = answered;
  started.early.forEach(answered);
}
function call(target, type, fields) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    target.postMessage({ type, id, ...fields });
  });
}

// The language server, spoken to by CodeMirror's client.
const transport = {
  send: (body) => worker.postMessage({ type: "lsp", body }),
  subscribe: (handler) => lspHandlers.add(handler),
  unsubscribe: (handler) => lspHandlers.delete(handler),
};

const toSeverity = (value) => ["error", "error", "warning", "info", "hint"][value ?? 1];

// Diagnostics as they come, each with the quick fixes the server offers for it.
function publishDiagnostics(client, params) {
  const document = client.workspace.getFile(params.uri);
  if (!document || (params.version != null && params.version !== document.version)) return false;
  const view = document.getView();
  const plugin = view && LSPPlugin.get(view);
  if (!view || !plugin) return false;
  const synced = plugin.syncedDoc;
  const show = (fixes) =>
    view.dispatch(
      setDiagnostics(
        view.state,
        params.diagnostics.map((item, index) => ({
          from: plugin.unsyncedChanges.mapPos(plugin.fromPosition(item.range.start, synced)),
          to: plugin.unsyncedChanges.mapPos(plugin.fromPosition(item.range.end, synced)),
          severity: toSeverity(item.severity),
          message: [item.message, ...(item.relatedInformation || []).map((note) => note.message)].join("\n"),
          actions: (fixes[index] || []).map((action) => ({
            name: action.title,
            apply: (target) => applyEdit(target, action.edit, synced),
          })),
        })),
      ),
    );
  show([]);
  if (params.diagnostics.length > 0) {
    const range = { start: { line: 0, character: 0 }, end: plugin.toPosition(synced.length, synced) };
    client
      .request("textDocument/codeAction", {
        textDocument: { uri: params.uri },
        range,
        context: { diagnostics: params.diagnostics, only: ["quickfix"] },
      })
      .then((actions) => {
        if (document.version !== client.workspace.getFile(params.uri)?.version) return;
        const key = (item) => JSON.stringify([item.range, item.message]);
        const fixes = params.diagnostics.map((item) =>
          (actions || []).filter((action) => action.edit && (action.diagnostics || []).some((d) => key(d) === key(item))),
        );
        show(fixes);
      })
      .catch(() => {});
  }
  timings.lastDiagnostics = performance.now();
  return true;
}

// Applies a workspace edit of the server's to the editor.
function applyEdit(view, edit, synced) {
  const plugin = LSPPlugin.get(view);
  const edits = (edit.changes && edit.changes[URI]) || [];
  view.dispatch({
    changes: edits.map((change) => ({
      from: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.start, synced)),
      to: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.end, synced)),
      insert: change.newText,
    })),
    userEvent: "input.fix",
  });
}

// Sends each change to the server at once, so that diagnostics follow every keystroke.
const syncAtOnce = ViewPlugin.fromClass(
  class {
    update(update) {
      if (update.docChanged) LSPPlugin.get(update.view)?.client.sync();
    }
  },
);

const client = new LSPClient({
  rootUri: "file:///",
  timeout: 10000,
  notificationHandlers: { "textDocument/publishDiagnostics": publishDiagnostics },
  extensions: [
    {
      clientCapabilities: {
        textDocument: {
          publishDiagnostics: { versionSupport: true, relatedInformation: true },
          codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ["quickfix"] } } },
        },
      },
    },
  ],
}).connect(transport);

// The editor's state for the file as it stands.
function editorState() {
  const { text, separator, editable } = file.view;
  return EditorState.create({
    doc: text,
    extensions: [
      basicSetup,
      talkmill,
      talkmillHighlighting,
      lintGutter(),
      EditorView.lineWrapping,
      EditorState.lineSeparator.of(separator),
      EditorState.readOnly.of(!editable),
      EditorView.editable.of(editable),
      client.plugin(URI, "talkmill"),
      serverCompletion(),
      hoverTooltips(),
      keymap.of([...renameKeymap, ...jumpToDefinitionKeymap, ...findReferencesKeymap]),
      syncAtOnce,
      EditorView.updateListener.of((update) => {
        if (update.selectionSet && !update.docChanged) refreshListings();
        if (update.docChanged && file.view.editable) {
          // After the update, when the server's change has gone out first.
          queueMicrotask(() => {
            file.bytes = textBytes(editor.state.sliceDoc());
            fileChanged();
          });
        }
      }),
    ],
  });
}

// Made at the start, once the file to show is known.
let editor = null;
function showFile() {
  if (editor) {
    editor.setState(editorState());
  } else {
    editor = window.playgroundEditor = new EditorView({ state: editorState(), parent: byId("editor") });
  }
}

// The run pane and the findings follow the file and the seed; a change
// while the worker is busy is taken up when it answers.
let busy = false;
let dirty = { run: false, check: false };
async function refresh() {
  refreshFigures();
  clearTimeout(listingTimer);
  listingTimer = setTimeout(refreshListings, LISTING_DELAY);
  if (busy) return;
  busy = true;
  while (dirty.run || dirty.check) {
    const bytes = file.bytes;
    const runSeed = seed;
    const asked = { ...dirty };
    dirty = { run: false, check: false };
    const jobs = [];
    if (asked.run) jobs.push(call(worker, "run", { bytes, seed: runSeed }).then((result) => showRun(result, bytes, runSeed)));
    if (asked.check) jobs.push(call(worker, "check", { bytes, now: Date.now() / 1000, stats: false }).then((result) => showCheck(result, bytes)));
    await Promise.all(jobs);
  }
  busy = false;
}

// The variety figures of the latest bytes, one request at a time.
let figuresBusy = false;
let figuresOf = null;
async function refreshFigures() {
  if (figuresBusy) return;
  figuresBusy = true;
  while (figuresOf !== file.bytes) {
    figuresOf = file.bytes;
    const result = await call(figures, "check", { bytes: figuresOf, now: Date.now() / 1000, stats: true });
    const checked = JSON.parse(result.json);
    if (checked) showVariety(byId("variety"), checked);
    byId("variety").dataset.file = fingerprint(figuresOf);
    timings.figures.push(result.ms);
    timings.lastFigures = performance.now();
  }
  figuresBusy = false;
}

// What the file prints: its sample, then the phrases of the template on the
// cursor's line, of the latest bytes and line, one request at a time.
// After an edit they wait for typing to pause, so as not to take the
// machine from a keystroke's diagnostics; a move of the cursor asks at once.
const LISTING_DELAY = 150;
let listingTimer = null;
let listingBusy = false;
let sampleOf = null;
let templateOf = { bytes: null, line: 0 };
const cursorLine = () => (editor ? editor.state.doc.lineAt(editor.state.selection.main.head).number : 1);
async function refreshListings() {
  if (listingBusy) return;
  listingBusy = true;
  for (;;) {
    const bytes = file.bytes;
    const line = cursorLine();
    const now = Date.now() / 1000;
    if (sampleOf !== bytes) {
      sampleOf = bytes;
      const result = await call(listings, "phrases", { bytes, now, count: SAMPLE_SIZE, line: 0 });
      showListing(byId("sample"), byId("sample-note"), null, result, bytes, (entries) => entries.sample);
      timings.samples.push(result.ms);
    } else if (templateOf.bytes !== bytes || templateOf.line !== line) {
      templateOf = { bytes, line };
      const result = await call(listings, "phrases", { bytes, now, count: 0, line });
      byId("template-phrases").dataset.line = String(line);
      showListing(byId("template-phrases"), byId("template-note"), byId("template-phrases-more"), result, bytes, (entries) => entries.phrases);
      timings.listings.push(result.ms);
      timings.lastListing = performance.now();
    } else {
      break;
    }
  }
  listingBusy = false;
}

const element = (tag, text) => Object.assign(document.createElement(tag), { textContent: text });

// One listing's lines as the command line writes them, [COUNT<TAB>]SEED<TAB>PHRASE,
// each seed a button that selects its run; its standard error beside it.
// Of a long listing the first LISTING_SHOWN lines are drawn, and the rest
// when asked for, since drawing tens of thousands would hold up the editor.
const LISTING_SHOWN = 2000;
function listItems(entries) {
  const part = document.createDocumentFragment();
  for (const entry of entries) {
    const item = document.createElement("li");
    if (entry.count !== undefined) item.append(element("span", String(entry.count)), "\t");
    item.append(Object.assign(element("button", String(entry.seed)), { className: "seed" }), "\t");
    item.append(element("span", entry.text));
    if (entry.text_base64 !== undefined) item.dataset.bytes = entry.text_base64;
    part.append(item);
  }
  return part;
}
function showListing(list, note, more, result, bytes, entriesOf) {
  const written = result.json ? JSON.parse(result.json).files[0] : null;
  const entries = written ? entriesOf(written) : [];
  note.textContent = result.err;
  list.replaceChildren(listItems(entries.slice(0, LISTING_SHOWN)));
  list.dataset.file = fingerprint(bytes);
  if (more) {
    more.hidden = entries.length <= LISTING_SHOWN;
    more.textContent = `Show all ${entries.length} (${LISTING_SHOWN} shown)`;
    more.onclick = () => {
      more.hidden = true;
      list.append(listItems(entries.slice(LISTING_SHOWN)));
    };
  }
}
for (const id of ["sample", "template-phrases"]) {
  byId(id).addEventListener("click", (event) => {
    const chosen = event.target.closest("button.seed");
    if (chosen) seedChanged(chosen.textContent);
  });
}

function fileChanged() {
  dirty.run = dirty.check = true;
  byId("file-name").textContent = file.name;
  byId("file-note").textContent = file.view.editable
    ? `${file.bytes.length} bytes, ${file.view.separator === "\r\n" ? "CR LF" : "LF"} line ends`
    : `${file.bytes.length} bytes; read only: ${file.view.reason}. The run and the findings are of its bytes as they are.`;
  clearFileFromLink();
  keep();
  refresh();
}

function seedChanged(value) {
  seed = ((Math.trunc(Number(value)) % SEED_COUNT) + SEED_COUNT) % SEED_COUNT;
  byId("seed").value = String(seed);
  const fragment = readFragment(location.hash);
  history.replaceState(null, "", writeFragment({ ...fragment, seed }));
  dirty.run = true;
  keep();
  refresh();
}

function showRun(result, bytes, shownSeed) {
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

function showCheck(result, bytes) {
  const checked = JSON.parse(result.json);
  const findings = byId("findings");
  const notes = byId("notes");
  findings.replaceChildren();
  notes.replaceChildren();
  findings.dataset.file = fingerprint(bytes);
  const first = byId("first-failing");
  if (!checked) {
    findings.append(Object.assign(document.createElement("li"), { textContent: "the file could not be checked" }));
    first.hidden = true;
    return;
  }
  for (const finding of checked.findings) {
    const item = document.createElement("li");
    item.textContent = `${finding.line}: ${finding.severity}: ${finding.message}`;
    item.className = finding.severity;
    findings.append(item);
  }
  const nowSeed = Math.floor(Date.now() / 1000) % SEED_COUNT;
  let nearest = null;
  for (const failure of checked.runs.failures) {
    const item = document.createElement("li");
    const button = Object.assign(document.createElement("button"), { textContent: `seed ${failure.next.seed}` });
    button.onclick = () => seedChanged(failure.next.seed);
    item.append(`${failure.line}: note: ${failure.note} `, button);
    notes.append(item);
    const wait = (failure.next.seed - nowSeed + SEED_COUNT) % SEED_COUNT;
    if (nearest === null || wait < nearest.wait) nearest = { wait, seed: failure.next.seed };
  }
  first.hidden = nearest === null;
  if (nearest) {
    first.textContent = `First failing seed: ${nearest.seed} (${checked.runs.failing} of ${SEED_COUNT} runs fail)`;
    first.onclick = () => seedChanged(nearest.seed);
  }
  byId("findings-summary").textContent =
    `${checked.errors} error${checked.errors === 1 ? "" : "s"}, ${checked.warnings} warning${checked.warnings === 1 ? "" : "s"}; ` +
    `${checked.runs.failing} of ${SEED_COUNT} runs fail`;
  timings.checks.push(result.ms);
  timings.lastCheck = performance.now();
  timings.firstFindings ??= timings.lastCheck;
}

// Opening, saving, keeping the work, and links.
function openBytes(name, bytes) {
  file.name = name;
  file.bytes = bytes;
  file.view = readBytes(bytes);
  showFile();
  fileChanged();
}

byId("open-file").addEventListener("change", async (event) => {
  const chosen = event.target.files[0];
  if (chosen) openBytes(chosen.name, new Uint8Array(await chosen.arrayBuffer()));
  event.target.value = "";
});

byId("save-file").addEventListener("click", () => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([file.bytes], { type: "application/octet-stream" }));
  link.download = file.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

byId("reset-file").addEventListener("click", () => openBytes("talkmill.dat", example));

let keepTimer = null;
function keepNow() {
  clearTimeout(keepTimer);
  keepTimer = null;
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ name: file.name, bytes: toBase64(file.bytes), seed }));
  } catch {
    // Storage may be full or off: the work then lasts as long as the page.
  }
}
function keep() {
  clearTimeout(keepTimer);
  keepTimer = setTimeout(keepNow, 1000);
}
// What was typed in the last second is kept too when the page goes.
window.addEventListener("pagehide", () => keepTimer !== null && keepNow());

function clearFileFromLink() {
  const fragment = readFragment(location.hash);
  if (fragment.file !== undefined) history.replaceState(null, "", writeFragment({ seed }));
}

byId("share").addEventListener("click", async () => {
  const hash = writeFragment({ seed, file: await packFile(file.bytes) });
  history.replaceState(null, "", hash);
  const link = byId("share-link");
  link.value = location.href;
  link.hidden = false;
  link.select();
});

byId("seed").addEventListener("change", (event) => seedChanged(event.target.value));
byId("seed-now").addEventListener("click", () => seedChanged(Math.floor(Date.now() / 1000)));
byId("seed-previous").addEventListener("click", () => seedChanged(seed - 1));
byId("seed-next").addEventListener("click", () => seedChanged(seed + 1));

// The page's start: the link's file and seed, else the work kept, else the sample.
async function start() {
  const fragment = readFragment(location.hash);
  let kept = null;
  try {
    kept = JSON.parse(localStorage.getItem(STORAGE_KEY) || "null");
  } catch {
    kept = null;
  }
  let name = "talkmill.dat";
  let bytes = example;
  if (fragment.file !== undefined) {
    try {
      bytes = await unpackFile(fragment.file);
    } catch {
      byId("file-note").textContent = "the link's file could not be read: the sample is shown";
    }
  } else if (kept && typeof kept.bytes === "string") {
    name = kept.name || name;
    bytes = fromBase64(kept.bytes);
  }
  seed = fragment.seed ?? (kept && Number.isInteger(kept.seed) ? kept.seed : Math.floor(Date.now() / 1000) % SEED_COUNT);
  byId("seed").value = String(seed);
  if (fragment.file === undefined) history.replaceState(null, "", writeFragment({ seed }));
  file.name = name;
  file.bytes = bytes;
  file.view = readBytes(bytes);
  showFile();
  dirty.run = dirty.check = true;
  byId("file-name").textContent = file.name;
  fileChanged();
  // The link's file stays in the address until the first edit.
  if (fragment.file !== undefined) history.replaceState(null, "", writeFragment({ seed, file: fragment.file }));
}

window.addEventListener("hashchange", () => {
  const fragment = readFragment(location.hash);
  if (fragment.file !== undefined) {
    unpackFile(fragment.file).then((bytes) => openBytes("talkmill.dat", bytes), () => {});
  }
  if (fragment.seed !== undefined && fragment.seed !== seed) seedChanged(fragment.seed);
});

start();
