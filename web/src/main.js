// The playground's page: the editor and the language server's features in
// it, the run pane, the findings, what the file prints, the variety
// figures, files and links, wired together here. All of the checking and
// running is the C++ module's, in the workers.
import { EditorView } from "@codemirror/view";
import example from "../../examples/talkmill.dat";
import { CODE_PAGES, UTF8, codePageName } from "./code_pages.js";
import { editorState, loadBytes } from "./editor.js";
import { fieldBase64, readBytes } from "./file_bytes.js";
import {
  SEED_COUNT,
  clearFileFromLink,
  file,
  keep,
  keepNow,
  keptWork,
  replaced,
  sameBytes,
  takeFile,
  work,
} from "./file_state.js";
import { followLink, shareLink } from "./links.js";
import { fromServer, noteSynced, reconnect } from "./lsp_client.js";
import { notify, unnotify } from "./notices.js";
import { panesFollow } from "./latest.js";
import { byId } from "./panes/dom.js";
import { onListed } from "./panes/listings.js";
import { shownRun } from "./panes/run.js";
import { markedLines, traceOrigin } from "./origins.js";
import { readFragment, writeFragment } from "./share.js";
import { call, listenToWorkers } from "./workers.js";

// A worker that failed is started again; the server's is given a new session.
listenToWorkers({ lsp: fromServer, restarted: (role) => role === "server" && reconnect() });

// Made at the start, once the file to show is known.
let editor = null;
const cursorLine = () => (editor ? editor.state.doc.lineAt(editor.state.selection.main.head).number : 1);
const panes = panesFollow({ cursorLine, onSeed: seedChanged });
const load = (name, bytes, page = UTF8, userEvent) => loadBytes(editor, name, bytes, page, userEvent);

// The file's bytes read again in another code page, one step an undo takes back.
const reread = (page) => page !== file.view.page && loadBytes(editor, file.name, file.bytes, page, "reread");
const pageChoice = byId("code-page");
pageChoice.replaceChildren(...CODE_PAGES.map(([value, label]) => Object.assign(document.createElement("option"), { value, textContent: label })));
pageChoice.addEventListener("change", () => reread(pageChoice.value));

// What the header says of the file, and the offer of the code pages for one
// that is not UTF-8.
function describeFile() {
  const { separator, page, editable, reason } = file.view;
  const ends = `${separator === "\r\n" ? "CR LF" : "LF"} line ends`;
  byId("file-note").textContent = editable
    ? `${file.bytes.length} bytes, ${ends}${page === UTF8 ? "" : `, ${codePageName(page)}`}`
    : `${file.bytes.length} bytes; read only: ${reason}. The run and the findings are of its bytes as they are.`;
  pageChoice.value = page;
  if (editable) {
    unnotify("code-page");
    return;
  }
  const pages = CODE_PAGES.filter(([value]) => value !== UTF8);
  notify(
    "code-page",
    `${file.name} is not UTF-8 text, so it is shown read only. A file written on DOS or in Latin-1 can be edited in its code page, and is saved in it byte for byte:`,
    pages.map(([value, label]) => [`Edit as ${label}`, () => reread(value)]),
  );
}

// The file of the editor's state, as the panes take it.
function fileChanged(state, fromLink, started = false) {
  if (!takeFile(state, editor.state)) return;
  byId("file-name").textContent = file.name;
  describeFile();
  if (!fromLink) clearFileFromLink();
  // What the page starts with is kept already, or is the example.
  if (!started) keep();
  panes.refresh({ run: true, check: true });
}

function seedChanged(value) {
  work.seed = ((Math.trunc(Number(value)) % SEED_COUNT) + SEED_COUNT) % SEED_COUNT;
  byId("seed").value = String(work.seed);
  const fragment = readFragment(location.hash);
  history.replaceState(null, "", writeFragment({ ...fragment, seed: work.seed }));
  keep();
  panes.refresh({ run: true, check: false });
}
// A phrase clicked: where it came from, in the editor. A listed phrase is
// the first of its seed's run with its bytes.
// A row whose phrase was cut asks the listings' worker for the whole of it.
async function listedPhrase(item) {
  if (item.dataset.cut === undefined) return { text: item.querySelector("span.phrase").textContent, text_base64: item.dataset.bytes };
  const { entry } = await call("listings", "listed", { listing: Number(item.dataset.listing), index: Number(item.dataset.index) });
  return entry && { text: entry.text, text_base64: entry.text_base64 };
}
window.playgroundPhrase = listedPhrase;
onListed(seedChanged, async (seed, item) => {
  const phrase = await listedPhrase(item).catch(() => null);
  if (!phrase) return;
  const { text, text_base64: bytes } = phrase;
  const matches = (entry) => (bytes === undefined ? entry.text === text && entry.text_base64 === undefined : fieldBase64(entry, "text") === bytes);
  traceOrigin(editor, file.bytes, file.view.page, seed, { matches });
});
byId("phrases").addEventListener("click", (event) => {
  const phrase = event.target.closest("span.phrase");
  if (!phrase || !window.getSelection().isCollapsed || !sameBytes(shownRun.bytes, file.bytes)) return;
  traceOrigin(editor, file.bytes, file.view.page, shownRun.seed, { place: Number(phrase.dataset.place) });
});

// Opening, saving, the example, links and the seed's buttons. A file that
// is not UTF-8 is read in the 8-bit code page of the file before, if it was in one.
byId("open-file").addEventListener("change", async (event) => {
  const chosen = event.target.files[0];
  if (chosen) {
    const bytes = new Uint8Array(await chosen.arrayBuffer());
    const page = file.view.page !== UTF8 && !readBytes(bytes).editable ? file.view.page : UTF8;
    load(chosen.name, bytes, page);
  }
  event.target.value = "";
});

byId("save-file").addEventListener("click", () => {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([file.bytes], { type: "application/octet-stream" }));
  link.download = file.name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

byId("load-example").addEventListener("click", () => load("talkmill.dat", example));
byId("share").addEventListener("click", shareLink);
byId("seed").addEventListener("change", (event) => seedChanged(event.target.value));
byId("seed-now").addEventListener("click", () => seedChanged(Math.floor(Date.now() / 1000)));
byId("seed-previous").addEventListener("click", () => seedChanged(work.seed - 1));
byId("seed-next").addEventListener("click", () => seedChanged(work.seed + 1));

const linked = (hash) =>
  followLink(hash, { seedChanged, open: (bytes) => load("talkmill.dat", bytes, UTF8, "input.load.link") });
window.addEventListener("hashchange", () => linked(location.hash));

// The page's start: the work kept, else the example; then the link.
async function start() {
  const kept = keptWork();
  const link = location.hash;
  const fragment = readFragment(link);
  work.seed = kept && Number.isInteger(kept.seed) ? kept.seed : Math.floor(Date.now() / 1000) % SEED_COUNT;
  if (fragment.seed !== undefined) work.seed = fragment.seed;
  byId("seed").value = String(work.seed);
  const name = (kept && kept.name) || "talkmill.dat";
  const bytes = kept ? kept.bytes : example;
  const hooks = { moved: panes.listings, loading: replaced, changed: fileChanged };
  const state = editorState(name, bytes, kept ? kept.page : UTF8, hooks);
  editor = window.playgroundEditor = new EditorView({ state, parent: byId("editor") });
  window.playgroundMarks = () => markedLines(editor.state);
  noteSynced(editor.state);
  fileChanged(editor.state, true, true);
  work.previous = kept?.previous ?? null;
  if (work.previous && !sameBytes(work.previous.bytes, file.bytes)) {
    const before = work.previous;
    notify("previous", `The text of ${before.name} (${before.bytes.length} bytes) that you replaced by loading another file is kept.`, [
      ["Bring it back", () => load(before.name, before.bytes, before.page)],
      ["Forget it", () => {
        work.previous = null;
        keepNow();
      }],
    ]);
  }
  if (fragment.file === undefined) history.replaceState(null, "", writeFragment({ seed: work.seed }));
  await linked(link);
}

// The editor measures where its lines stand again when what is above it
// (the header's note, the messages) grows or shrinks.
const shifted = new ResizeObserver(() => editor?.requestMeasure());
shifted.observe(document.querySelector("header"));
shifted.observe(byId("notices"));

start();
