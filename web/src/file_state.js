// The work: the file as the run, the findings and the listings take it (its
// name and bytes and how the editor holds them, in which code page), the
// seed, the text a load replaced; kept in the browser's local storage across
// reloads.
import example from "../../examples/talkmill.dat";
import { UTF8, isCodePage } from "./code_pages.js";
import { fromBase64, readBytes, toBase64 } from "./file_bytes.js";
import { fileField, stateBytes } from "./line_ends.js";
import { notify, unnotify } from "./notices.js";
import { readFragment, writeFragment } from "./share.js";

export const SEED_COUNT = 65536;
const STORAGE_KEY = "talkmill-playground";

export const file = { name: "talkmill.dat", bytes: example, view: readBytes(example) };

// The seed of the run shown, and the author's text that a load replaced,
// kept with the work so that it outlives a reload too: {name, bytes, page}, or null.
export const work = { seed: 0, previous: null };

export const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

// Takes the file of an editor's state; false when it is not the editor's.
export function takeFile(state, editorState) {
  const held = state.field(fileField);
  if (state.doc !== editorState.doc || held !== editorState.field(fileField)) return false;
  file.name = held.name;
  file.bytes = held.bytes ?? stateBytes(state);
  file.view = { separator: held.separator, page: held.page, editable: held.editable, reason: held.reason };
  return true;
}

// Keeps the text of the state a load replaces, unless empty or the example.
export function replaced(state) {
  const held = state.field(fileField);
  const bytes = held.bytes ?? stateBytes(state);
  if (bytes.length > 0 && !sameBytes(bytes, example)) work.previous = { name: held.name, bytes, page: held.page };
}

let keepTimer = null;
// Keeps the work now: the file's name, bytes and code page, the seed, the text replaced.
export function keepNow() {
  clearTimeout(keepTimer);
  keepTimer = null;
  try {
    const before = work.previous && { name: work.previous.name, bytes: toBase64(work.previous.bytes), page: work.previous.page };
    const kept = { name: file.name, bytes: toBase64(file.bytes), page: file.view.page, seed: work.seed, previous: before };
    localStorage.setItem(STORAGE_KEY, JSON.stringify(kept));
    unnotify("storage");
  } catch (error) {
    notify("storage", `This browser does not keep your text across reloads (its storage is ${error.name === "QuotaExceededError" ? "full" : "off"}): save the file to keep it.`);
  }
}

// Keeps the work in a second, once typing pauses.
export function keep() {
  clearTimeout(keepTimer);
  keepTimer = setTimeout(keepNow, 1000);
}
// What was typed in the last second is kept too when the page goes.
window.addEventListener("pagehide", () => keepTimer !== null && keepNow());

// The work kept: {name, bytes, page, seed, previous}, or null; storage that
// cannot be read is said. Work kept before code pages is UTF-8.
const keptPage = (page) => (isCodePage(page) ? page : UTF8);
export function keptWork() {
  try {
    const kept = JSON.parse(localStorage.getItem(STORAGE_KEY) || "null");
    if (kept && typeof kept.bytes === "string") {
      const before = kept.previous && typeof kept.previous.bytes === "string" ? kept.previous : null;
      const previous = before && { name: String(before.name), bytes: fromBase64(before.bytes), page: keptPage(before.page) };
      return { ...kept, bytes: fromBase64(kept.bytes), page: keptPage(kept.page), previous };
    }
  } catch (error) {
    notify("storage", `This browser does not keep your text across reloads (its storage is off: ${error.message}): save the file to keep it.`);
  }
  return null;
}

// Takes a link's file out of the address once the text is no longer its.
export function clearFileFromLink() {
  const fragment = readFragment(location.hash);
  if (fragment.file !== undefined) history.replaceState(null, "", writeFragment({ seed: work.seed }));
}
