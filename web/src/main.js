// The playground's page: the editor and the language server's features in
// it, the run pane, the findings, what the file prints, the variety
// figures, files and links. All
// of the checking and running is the C++ module's, in the worker.
import {
  EditorView,
  ViewPlugin,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";
import { Compartment, EditorState, Prec, Text } from "@codemirror/state";
import { defaultHighlightStyle, syntaxHighlighting, bracketMatching } from "@codemirror/language";
import { defaultKeymap, history as undoHistory, historyKeymap, insertNewline, isolateHistory } from "@codemirror/commands";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { completionKeymap } from "@codemirror/autocomplete";
import { setDiagnostics, lintGutter, lintKeymap } from "@codemirror/lint";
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
import { fileField, lineEnds, loadFile, splitLines, stateText } from "./line_ends.js";
import { MAX_LINK_LENGTH, packFile, readFragment, unpackFile, writeFragment } from "./share.js";
import { showVariety } from "./variety.js";

const SEED_COUNT = 65536;
const SAMPLE_SIZE = 20; // as the checker's --sample
// The server's name of the document is the file's name as the author
// opened it, which its notes' commands name: no scheme, so no path of its own.
const uriOf = (name) => name;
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

// The file as the run, the findings and the listings take it: its name and
// bytes and how the editor holds them, following the editor's state.
const file = { name: "talkmill.dat", bytes: example, view: readBytes(example) };
let seed = 0;

// Messages that stay until the author acts, one of each kind.
function notify(kind, text, actions = []) {
  let item = document.querySelector(`#notices [data-kind="${kind}"]`);
  if (!item) {
    item = Object.assign(document.createElement("li"), { role: "alert" });
    item.dataset.kind = kind;
    byId("notices").append(item);
  }
  const buttons = [...actions, ["Dismiss", () => {}]].map(([label, act]) => {
    const button = Object.assign(document.createElement("button"), { textContent: label });
    button.onclick = () => {
      unnotify(kind);
      act();
    };
    return button;
  });
  item.replaceChildren(Object.assign(document.createElement("span"), { className: "text", textContent: text }), ...buttons);
}
function unnotify(kind) {
  document.querySelector(`#notices [data-kind="${kind}"]`)?.remove();
}

// The workers, started by start.js before this script loaded: one serves the
// language server, the runs and the findings, the others the figures and
// the listings. One that fails is reported in the panes it serves and
// started again; what it was asked is asked again at the next change.
const ROLES = ["server", "figures", "listings"];
const workers = {};
const lspHandlers = new Set();
const pending = new Map();
let nextId = 1;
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
    for (const body of message.bodies) for (const handler of lspHandlers) handler(body);
  } else if (pending.has(message.id)) {
    pending.get(message.id).resolve(message);
    pending.delete(message.id);
  }
}
// The request that failed, when the worker says which, fails; the others
// are asked of the new worker. Of one that stopped, all fail.
function failed(role, stopped, error, failedId) {
  if (workers[role] !== stopped) return;
  stopped.terminate();
  adopt(role, window.startPlaygroundWorker());
  for (const [id, asked] of pending) {
    if (asked.role !== role) continue;
    if (failedId === undefined || id === failedId) {
      pending.delete(id);
      asked.reject(new Error(error));
    } else {
      workers[role].postMessage(asked.message);
    }
  }
  if (role === "server") {
    // A new session of the server, given the text again.
    client.disconnect();
    client.connect(transport);
  }
}
ROLES.forEach((role, index) => adopt(role, window.playgroundWorkers[index]));
function call(role, type, fields) {
  const id = nextId++;
  const message = { type, id, ...fields };
  return new Promise((resolve, reject) => {
    pending.set(id, { role, resolve, reject, message });
    workers[role].postMessage(message);
  });
}

// The language server, spoken to by CodeMirror's client. It is given the
// text as the file holds it, each line with its own end, whole at each change.
const syncedStates = new Map();
const transport = {
  send(body) {
    if (body.includes('"method":"textDocument/did')) {
      const message = JSON.parse(body);
      const { textDocument } = message.params;
      const state = syncedStates.get(`${textDocument.version} ${textDocument.uri}`);
      if (state && message.method === "textDocument/didOpen") textDocument.text = stateText(state);
      if (state && message.method === "textDocument/didChange") message.params.contentChanges = [{ text: stateText(state) }];
      while (syncedStates.size > 100) syncedStates.delete(syncedStates.keys().next().value);
      body = JSON.stringify(message);
    }
    workers.server.postMessage({ type: "lsp", body });
  },
  subscribe: (handler) => lspHandlers.add(handler),
  unsubscribe: (handler) => lspHandlers.delete(handler),
};
const noteSynced = (state) => {
  const synced = client.workspace.getFile(uriOf(state.field(fileField).name));
  if (synced) syncedStates.set(`${synced.version} ${synced.uri}`, state);
};

const toSeverity = (value) => ["error", "error", "warning", "info", "hint"][value ?? 1];

// Diagnostics as they come, each with the quick fixes the server offers for
// it; those of an older text than the editor's are passed over.
function publishDiagnostics(client, params) {
  const document = client.workspace.getFile(params.uri);
  if (!document || (params.version != null && params.version !== document.version)) return false;
  const version = document.version;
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
          // The server puts its note in the message too.
          message: [
            item.message,
            ...(item.relatedInformation || []).map((note) => note.message).filter((note) => !item.message.includes(note)),
          ].join("\n"),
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
        if (version !== client.workspace.getFile(params.uri)?.version) return;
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
  const edits = (edit.changes && edit.changes[plugin.uri]) || [];
  view.dispatch({
    changes: edits.map((change) => ({
      from: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.start, synced)),
      to: plugin.unsyncedChanges.mapPos(plugin.fromPosition(change.range.end, synced)),
      insert: change.newText,
    })),
    userEvent: "input.fix",
  });
}

// Sends each change to the server at once, so that diagnostics follow every
// keystroke; a file of another name (an undo may bring one back) is the
// server's document of that name.
const server = new Compartment();
const syncAtOnce = ViewPlugin.fromClass(
  class {
    update(update) {
      const plugin = LSPPlugin.get(update.view);
      if (!plugin) return;
      if (update.docChanged) plugin.client.sync();
      noteSynced(update.state);
      const uri = uriOf(update.state.field(fileField).name);
      if (plugin.uri === uri || this.renaming) return;
      this.renaming = true;
      queueMicrotask(() => {
        this.renaming = false;
        update.view.dispatch({ effects: server.reconfigure(client.plugin(uri, "talkmill")) });
      });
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

// A file that is not UTF-8 text is not edited; an undo may still bring back
// the text before it.
const readOnlyFile = EditorState.transactionFilter.of((transaction) =>
  !transaction.docChanged ||
  transaction.startState.field(fileField).editable ||
  transaction.effects.some((effect) => effect.is(loadFile)) ||
  transaction.isUserEvent("undo") ||
  transaction.isUserEvent("redo")
    ? transaction
    : [],
);

// What the editor's state holds of a file's bytes.
function fileValue(name, bytes) {
  const view = readBytes(bytes);
  const { lines, ends } = splitLines(view.text);
  return {
    doc: Text.of(lines),
    value: { name, separator: view.separator, ends, editable: view.editable, reason: view.reason, bytes: view.editable ? null : bytes },
  };
}

// The editor: of CodeMirror's basic setup, only what never writes a byte the
// author did not type (no closing of brackets, no indenting of new lines,
// whose blanks a record would keep).
function editorState(name, bytes) {
  const { doc, value } = fileValue(name, bytes);
  return EditorState.create({
    doc,
    extensions: [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      undoHistory(),
      drawSelection(),
      dropCursor(),
      EditorState.allowMultipleSelections.of(true),
      syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
      bracketMatching(),
      rectangularSelection(),
      crosshairCursor(),
      highlightActiveLine(),
      highlightSelectionMatches(),
      Prec.high(keymap.of([{ key: "Enter", run: insertNewline }])),
      keymap.of([...defaultKeymap, ...searchKeymap, ...historyKeymap, ...completionKeymap, ...lintKeymap]),
      lineEnds(value),
      readOnlyFile,
      talkmill,
      talkmillHighlighting,
      lintGutter(),
      EditorView.lineWrapping,
      server.of(client.plugin(uriOf(name), "talkmill")),
      serverCompletion(),
      hoverTooltips(),
      keymap.of([...renameKeymap, ...jumpToDefinitionKeymap, ...findReferencesKeymap]),
      syncAtOnce,
      EditorView.updateListener.of((update) => {
        if (update.selectionSet && !update.docChanged) refreshListings();
        if (update.transactions.some((transaction) => transaction.isUserEvent("input.load"))) replaced(update.startState);
        const before = update.startState.field(fileField);
        const after = update.state.field(fileField);
        if (update.docChanged || before !== after) {
          // After the update, when the server's change has gone out first.
          const fromLink = update.transactions.some((transaction) => transaction.isUserEvent("input.load.link"));
          queueMicrotask(() => takeFile(update.state, fromLink));
        }
      }),
    ],
  });
}

// The file of the editor's state, as the panes take it.
function takeFile(state, fromLink, started = false) {
  const held = state.field(fileField);
  if (state.doc !== editor.state.doc || held !== editor.state.field(fileField)) return;
  file.name = held.name;
  file.bytes = held.bytes ?? textBytes(stateText(state));
  file.view = { separator: held.separator, editable: held.editable, reason: held.reason };
  fileChanged(fromLink, started);
}

// Made at the start, once the file to show is known.
let editor = null;

// The author's text that a load replaced, kept with the work so that it
// outlives a reload too: {name, bytes}, or null.
let previous = null;
function replaced(state) {
  const held = state.field(fileField);
  const bytes = held.bytes ?? textBytes(stateText(state));
  if (bytes.length > 0 && !sameBytes(bytes, example)) previous = { name: held.name, bytes };
}

// Replaces the editor's text with a file's, as one step that an undo takes back.
function loadBytes(name, bytes, userEvent = "input.load") {
  const { doc, value } = fileValue(name, bytes);
  editor.dispatch({
    changes: { from: 0, to: editor.state.doc.length, insert: doc },
    selection: { anchor: 0 },
    effects: loadFile.of(value),
    annotations: isolateHistory.of("full"),
    userEvent,
    scrollIntoView: true,
  });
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
          (result) => showCheck(result, bytes),
          (error) => showCheck({ json: "null", failure: failure("check", error) }, bytes),
        ),
      );
    }
    await Promise.all(jobs);
  }
  busy = false;
}

// What a pane says when its worker failed.
const failure = (what, error) =>
  `The ${what} failed in the page (${error.message}); it was started again and is asked again at the next change.`;

// The variety figures of the latest bytes, one request at a time.
let figuresBusy = false;
let figuresOf = null;
async function refreshFigures() {
  if (figuresBusy) return;
  figuresBusy = true;
  while (figuresOf !== file.bytes) {
    figuresOf = file.bytes;
    const asked = figuresOf;
    try {
      const result = await call("figures", "check", { bytes: asked, now: Date.now() / 1000, stats: true });
      const checked = JSON.parse(result.json);
      if (checked) showVariety(byId("variety"), checked);
      timings.figures.push(result.ms);
    } catch (error) {
      byId("variety").replaceChildren(element("p", failure("figures", error)));
    }
    byId("variety").dataset.file = fingerprint(asked);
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
const asked = (count, line, bytes) =>
  call("listings", "phrases", { bytes, now: Date.now() / 1000, count, line }).catch((error) => ({
    status: "",
    json: "",
    err: failure("listing", error),
  }));
async function refreshListings() {
  if (listingBusy) return;
  listingBusy = true;
  for (;;) {
    const bytes = file.bytes;
    const line = cursorLine();
    if (sampleOf !== bytes) {
      sampleOf = bytes;
      const result = await asked(SAMPLE_SIZE, 0, bytes);
      showListing(byId("sample"), byId("sample-note"), null, result, bytes, (entries) => entries.sample);
      timings.samples.push(result.ms);
    } else if (templateOf.bytes !== bytes || templateOf.line !== line) {
      templateOf = { bytes, line };
      const result = await asked(0, line, bytes);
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
  // A listing that stops with nothing to say (out of memory) is not left blank.
  note.textContent = result.err || (written ? "" : `The listing could not be made (exit status ${result.status}).`);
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

function fileChanged(fromLink = false, started = false) {
  dirty.run = dirty.check = true;
  byId("file-name").textContent = file.name;
  byId("file-note").textContent = file.view.editable
    ? `${file.bytes.length} bytes, ${file.view.separator === "\r\n" ? "CR LF" : "LF"} line ends`
    : `${file.bytes.length} bytes; read only: ${file.view.reason}. The run and the findings are of its bytes as they are.`;
  if (!fromLink) clearFileFromLink();
  // What the page starts with is kept already, or is the example.
  if (!started) keep();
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
    findings.append(element("li", result.failure || "the file could not be checked"));
    byId("findings-summary").textContent = "";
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
byId("open-file").addEventListener("change", async (event) => {
  const chosen = event.target.files[0];
  if (chosen) loadBytes(chosen.name, new Uint8Array(await chosen.arrayBuffer()));
  event.target.value = "";
});

byId("save-file").addEventListener("click", () => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([file.bytes], { type: "application/octet-stream" }));
  link.download = file.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

byId("load-example").addEventListener("click", () => loadBytes("talkmill.dat", example));

// The work in the browser's local storage: the file's name and bytes, and the seed.
let keepTimer = null;
function keepNow() {
  clearTimeout(keepTimer);
  keepTimer = null;
  try {
    const before = previous && { name: previous.name, bytes: toBase64(previous.bytes) };
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ name: file.name, bytes: toBase64(file.bytes), seed, previous: before }));
    unnotify("storage");
  } catch (error) {
    notify("storage", `This browser does not keep your text across reloads (its storage is ${error.name === "QuotaExceededError" ? "full" : "off"}): save the file to keep it.`);
  }
}
function keep() {
  clearTimeout(keepTimer);
  keepTimer = setTimeout(keepNow, 1000);
}
// What was typed in the last second is kept too when the page goes.
window.addEventListener("pagehide", () => keepTimer !== null && keepNow());

// The work kept: {name, bytes, seed}, or null; storage that cannot be read is said.
function keptWork() {
  try {
    const kept = JSON.parse(localStorage.getItem(STORAGE_KEY) || "null");
    if (kept && typeof kept.bytes === "string") {
      const before = kept.previous && typeof kept.previous.bytes === "string" ? kept.previous : null;
      return { ...kept, bytes: fromBase64(kept.bytes), previous: before && { name: String(before.name), bytes: fromBase64(before.bytes) } };
    }
  } catch (error) {
    notify("storage", `This browser does not keep your text across reloads (its storage is off: ${error.message}): save the file to keep it.`);
  }
  return null;
}

function clearFileFromLink() {
  const fragment = readFragment(location.hash);
  if (fragment.file !== undefined) history.replaceState(null, "", writeFragment({ seed }));
}

// The link of the file and the seed: in the field, and on the clipboard
// when the browser lets the page write there; one too long is not made.
byId("share").addEventListener("click", async () => {
  const hash = writeFragment({ seed, file: await packFile(file.bytes) });
  const address = location.href.replace(/#.*$/, "") + hash;
  if (address.length > MAX_LINK_LENGTH) {
    notify("share", `The link would be ${address.length} characters long, more than the ${MAX_LINK_LENGTH} a link may be: save the file and send it instead.`);
    return;
  }
  history.replaceState(null, "", hash);
  const link = byId("share-link");
  link.value = address;
  link.hidden = false;
  link.select();
  let copied = true;
  try {
    await navigator.clipboard.writeText(address);
  } catch {
    copied = false;
  }
  const said = copied ? "The link is copied to the clipboard." : "The browser would not let the page copy the link: copy it from the field.";
  const local = location.protocol === "file:"
    ? " This page was opened from a file on this computer, so the link opens nothing elsewhere: a friend needs the page served from a web server."
    : "";
  notify("share", said + local);
});

byId("seed").addEventListener("change", (event) => seedChanged(event.target.value));
byId("seed-now").addEventListener("click", () => seedChanged(Math.floor(Date.now() / 1000)));
byId("seed-previous").addEventListener("click", () => seedChanged(seed - 1));
byId("seed-next").addEventListener("click", () => seedChanged(seed + 1));

const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// A link's seed and file. Its file replaces no work of the author's unasked:
// the text shown is kept, and the link's file is one click (and one undo) away.
async function followLink(hash) {
  const fragment = readFragment(hash);
  if (fragment.problem) notify("link", `This link's ${fragment.problem}; your text and seed are as they were.`);
  if (fragment.seed !== undefined && fragment.seed !== seed) seedChanged(fragment.seed);
  if (fragment.file === undefined) return;
  let bytes;
  try {
    bytes = await unpackFile(fragment.file);
  } catch (error) {
    notify("link", `This link's file could not be read (${error.message}); your text is as it was.`);
    clearFileFromLink();
    return;
  }
  if (sameBytes(bytes, file.bytes)) return;
  const open = () => {
    loadBytes("talkmill.dat", bytes, "input.load.link");
    notify("link", "The link's file is open; Undo (Ctrl+Z) brings back the text before it.");
  };
  if (sameBytes(file.bytes, example) || file.bytes.length === 0) {
    open();
  } else {
    notify("link", `This link holds a file of ${bytes.length} bytes; your own text is shown.`, [
      ["Open the link's file", open],
      ["Keep my text", clearFileFromLink],
    ]);
  }
}

// The page's start: the work kept, else the example; then the link.
async function start() {
  const kept = keptWork();
  const link = location.hash;
  const fragment = readFragment(link);
  seed = kept && Number.isInteger(kept.seed) ? kept.seed : Math.floor(Date.now() / 1000) % SEED_COUNT;
  if (fragment.seed !== undefined) seed = fragment.seed;
  byId("seed").value = String(seed);
  const name = (kept && kept.name) || "talkmill.dat";
  const bytes = kept ? kept.bytes : example;
  editor = window.playgroundEditor = new EditorView({ state: editorState(name, bytes), parent: byId("editor") });
  noteSynced(editor.state);
  takeFile(editor.state, true, true);
  previous = kept?.previous ?? null;
  if (previous && !sameBytes(previous.bytes, file.bytes)) {
    const before = previous;
    notify("previous", `The text of ${before.name} (${before.bytes.length} bytes) that you replaced by loading another file is kept.`, [
      ["Bring it back", () => loadBytes(before.name, before.bytes)],
      ["Forget it", () => {
        previous = null;
        keepNow();
      }],
    ]);
  }
  if (fragment.file === undefined) history.replaceState(null, "", writeFragment({ seed }));
  await followLink(link);
}

window.addEventListener("hashchange", () => followLink(location.hash));

// The editor measures where its lines stand again when what is above it
// (the header's note, the messages) grows or shrinks.
const shifted = new ResizeObserver(() => editor?.requestMeasure());
shifted.observe(document.querySelector("header"));
shifted.observe(byId("notices"));

start();
