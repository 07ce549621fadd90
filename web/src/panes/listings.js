// What the file prints: its sample and the phrases of the cursor's template,
// as the command line lists them, each seed a button that selects its run.
import { fingerprint } from "../file_bytes.js";
import { byId, element } from "./dom.js";

// One listing's lines as the command line writes them,
// [COUNT<TAB>]SEED<TAB>PHRASE[<TAB>cut short: WHY]; its standard error beside it. Of a long listing the first LISTING_SHOWN
// lines are drawn, and the rest when asked for, since drawing tens of
// thousands would hold up the editor.
const LISTING_SHOWN = 2000;
function listItems(entries, cutShort) {
  const part = document.createDocumentFragment();
  for (const entry of entries) {
    const item = document.createElement("li");
    if (entry.count !== undefined) item.append(element("span", String(entry.count)), "\t");
    item.append(Object.assign(element("button", String(entry.seed)), { className: "seed" }), "\t");
    item.append(Object.assign(element("span", entry.text), { className: "phrase", title: "where it came from" }));
    const cut = entry.cut_short ?? cutShort;
    if (cut !== undefined) item.append("\t", Object.assign(element("span", `cut short: ${cut}`), { className: "cut-short" }));
    if (entry.text_base64 !== undefined) item.dataset.bytes = entry.text_base64;
    part.append(item);
  }
  return part;
}

// Shows a listing of the bytes, {status, json, err}, in the list and its note.
function showListing(list, note, more, result, bytes, entriesOf) {
  const written = result.json ? JSON.parse(result.json).files[0] : null;
  const entries = written ? entriesOf(written) : [];
  // A listing that stops with nothing to say (out of memory) is not left blank.
  note.textContent = result.err || (written ? "" : `The listing could not be made (exit status ${result.status}).`);
  // A template's phrases are all cut short alike: the listing says so once.
  const cutShort = written ? written.cut_short : undefined;
  list.replaceChildren(listItems(entries.slice(0, LISTING_SHOWN), cutShort));
  list.dataset.file = fingerprint(bytes);
  if (more) {
    more.hidden = entries.length <= LISTING_SHOWN;
    more.textContent = `Show all ${entries.length} (${LISTING_SHOWN} shown)`;
    more.onclick = () => {
      more.hidden = true;
      list.append(listItems(entries.slice(LISTING_SHOWN), cutShort));
    };
  }
}

// Shows the sample of the bytes.
export function showSample(result, bytes) {
  showListing(byId("sample"), byId("sample-note"), null, result, bytes, (entries) => entries.sample);
}

// Shows the phrases of the template on the line of the bytes.
export function showTemplatePhrases(result, bytes, line) {
  byId("template-phrases").dataset.line = String(line);
  showListing(byId("template-phrases"), byId("template-note"), byId("template-phrases-more"), result, bytes, (entries) => entries.phrases);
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
