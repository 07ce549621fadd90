// What the file prints: its sample and the phrases of the cursor's template,
// as the command line lists them, each seed a button that selects its run.
import { fingerprint } from "../file_bytes.js";
import { byId, element } from "./dom.js";

// One listing's lines as the command line writes them,
// [COUNT<TAB>]SEED<TAB>PHRASE[<TAB>cut short: WHY]; its standard error
// beside it. Of a long listing the first LISTING_SHOWN lines are drawn, and
// the rest when asked for, since drawing tens of thousands would hold up the
// editor; they are drawn ROWS_A_FRAME at a time, a frame each, so that
// typing goes on while they are.
const LISTING_SHOWN = 2000;
const ROWS_A_FRAME = 200;
function listItems(entries, listing, from, cutShort) {
  const part = document.createDocumentFragment();
  entries.forEach((entry, at) => {
    const item = document.createElement("li");
    if (entry.count !== undefined) item.append(element("span", String(entry.count)), "\t");
    item.append(Object.assign(element("button", String(entry.seed)), { className: "seed" }), "\t");
    item.append(Object.assign(element("span", entry.text), { className: "phrase", title: "where it came from" }));
    const cut = entry.cut_short ?? cutShort;
    if (cut !== undefined) item.append("\t", Object.assign(element("span", `cut short: ${cut}`), { className: "cut-short" }));
    if (entry.text_base64 !== undefined) item.dataset.bytes = entry.text_base64;
    if (entry.cut !== undefined) Object.assign(item.dataset, { cut: String(entry.cut), listing: String(listing), index: String(from + at) });
    part.append(item);
  });
  return part;
}

// Appends the entries to the list over frames, unless another drawing of
// the list starts first; then calls `done`.
const drawing = new WeakMap();
function drawRows(list, entries, listing, from, cutShort, done) {
  const token = {};
  drawing.set(list, token);
  const step = (at) => {
    if (drawing.get(list) !== token) return;
    list.append(listItems(entries.slice(at, at + ROWS_A_FRAME), listing, from + at, cutShort));
    if (at + ROWS_A_FRAME < entries.length) requestAnimationFrame(() => step(at + ROWS_A_FRAME));
    else {
      drawing.delete(list);
      done();
    }
  };
  step(0);
}

// The bytes each list is of.
const of = new WeakMap();

// Shows a listing of the bytes, {status, err, listed, entries, id}, in the
// list and its note; the list's `data-file` (and `attributes`) are set once
// it is drawn.
function showListing(list, note, more, result, bytes, attributes = {}) {
  const entries = result.entries || [];
  delete list.dataset.file;
  for (const name of Object.keys(attributes)) delete list.dataset[name];
  // A listing that stops with nothing to say (out of memory) is not left blank.
  note.textContent = result.err || (result.listed ? "" : `The listing could not be made (exit status ${result.status}).`);
  // A template's phrases are all cut short alike: the listing says so once.
  const cutShort = result.cutShort;
  list.replaceChildren();
  if (more) more.hidden = true;
  of.set(list, bytes);
  drawRows(list, entries.slice(0, LISTING_SHOWN), result.id, 0, cutShort, () => {
    Object.assign(list.dataset, attributes, { file: fingerprint(of.get(list)) });
    if (!more) return;
    more.hidden = entries.length <= LISTING_SHOWN;
    more.textContent = `Show all ${entries.length} (${LISTING_SHOWN} shown)`;
    more.onclick = () => {
      more.hidden = true;
      drawRows(list, entries.slice(LISTING_SHOWN), result.id, LISTING_SHOWN, cutShort, () => {});
    };
  });
}

// Shows the sample of the bytes.
export function showSample(result, bytes) {
  showListing(byId("sample"), byId("sample-note"), null, result, bytes);
}

// Shows the phrases of the template on the line of the bytes.
export function showTemplatePhrases(result, bytes, line) {
  showListing(byId("template-phrases"), byId("template-note"), byId("template-phrases-more"), result, bytes, { line: String(line) });
}

// Marks a listing drawn as being of the bytes too, when they list the same.
export function stillShown(id, bytes) {
  const list = byId(id);
  of.set(list, bytes);
  if (!drawing.has(list)) list.dataset.file = fingerprint(bytes);
}

// Calls `onSeed(seed)` when a listing's seed is clicked, and `onPhrase(seed,
// item)` when its phrase is, the list item holding it.
export function onListed(onSeed, onPhrase) {
  for (const id of ["sample", "template-phrases"]) {
    byId(id).addEventListener("click", (event) => {
      const chosen = event.target.closest("button.seed");
      if (chosen) onSeed(chosen.textContent);
      const phrase = event.target.closest("span.phrase");
      if (phrase && window.getSelection().isCollapsed) {
        const item = phrase.closest("li");
        onPhrase(Number(item.querySelector("button.seed").textContent), item);
      }
    });
  }
}
