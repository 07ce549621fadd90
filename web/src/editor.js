// The editor: of CodeMirror's basic setup, only what never writes a byte the
// author did not type (no closing of brackets, no indenting of new lines,
// whose blanks a record would keep), with the file's own line ends and the
// language server's features.
import {
  EditorView,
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
import { EditorState, Prec, Text } from "@codemirror/state";
import { defaultHighlightStyle, syntaxHighlighting, bracketMatching } from "@codemirror/language";
import { defaultKeymap, history as undoHistory, historyKeymap, insertNewline, isolateHistory } from "@codemirror/commands";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { completionKeymap } from "@codemirror/autocomplete";
import { lintGutter, lintKeymap } from "@codemirror/lint";
import { UTF8, codePageName, missingIn, unmappedByte } from "./code_pages.js";
import { readBytes } from "./file_bytes.js";
import { talkmill, talkmillHighlighting } from "./language.js";
import { fileField, lineEnds, loadFile, splitLines } from "./line_ends.js";
import { originField } from "./origins.js";
import { serverFeatures } from "./lsp_client.js";
import { notify } from "./notices.js";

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

// In an 8-bit code page, a change that would put in a character the page
// has no byte for is refused, and the note says which; so the text is
// always the bytes it is saved as.
const inCodePage = EditorState.transactionFilter.of((transaction) => {
  if (!transaction.docChanged) return transaction;
  const loaded = transaction.effects.find((effect) => effect.is(loadFile));
  const page = (loaded ? loaded.value : transaction.startState.field(fileField)).page;
  if (page === UTF8) return transaction;
  let missing = null;
  transaction.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    missing ??= missingIn(inserted.toString(), page);
  });
  if (missing === null) return transaction;
  const code = missing.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
  queueMicrotask(() =>
    notify("not-in-code-page", `"${missing}" (U+${code}) has no byte in ${codePageName(page)}, the file's code page, so it was not put in.`),
  );
  return [];
});

// A byte that the code page has no character for is shown as its two hex
// digits, marked.
const specialChars = highlightSpecialChars({
  addSpecialChars: /[\uf780-\uf7ff]/,
  render(code, description, placeholder) {
    const byte = unmappedByte(code);
    const span = document.createElement("span");
    span.className = byte === null ? "cm-specialChar" : "cm-specialChar cm-unmappedByte";
    span.textContent = byte === null ? placeholder : byte.toString(16).toUpperCase();
    span.title = byte === null ? description : `byte 0x${span.textContent}, which the file's code page has no character for`;
    return span;
  },
});

// What the editor's state holds of a file's bytes read in the code page.
function fileValue(name, bytes, page) {
  const view = readBytes(bytes, page);
  const { lines, ends } = splitLines(view.text);
  return {
    doc: Text.of(lines),
    value: {
      name,
      separator: view.separator,
      ends,
      page: view.page,
      editable: view.editable,
      reason: view.reason,
      bytes: view.editable ? null : bytes,
    },
  };
}

// The editor's state of a file. Of its updates, `moved()` is told of a move
// of the cursor alone, `loading(state)` of the state a load replaces, and
// `changed(state, fromLink)` of a new text or file, once the server's change
// has gone out.
export function editorState(name, bytes, page, { moved, loading, changed }) {
  const { doc, value } = fileValue(name, bytes, page);
  return EditorState.create({
    doc,
    extensions: [
      lineNumbers(),
      highlightActiveLineGutter(),
      specialChars,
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
      inCodePage,
      talkmill,
      talkmillHighlighting,
      lintGutter(),
      originField,
      EditorView.lineWrapping,
      ...serverFeatures(name),
      EditorView.updateListener.of((update) => {
        if (update.selectionSet && !update.docChanged) moved();
        if (update.transactions.some((transaction) => transaction.isUserEvent("input.load"))) loading(update.startState);
        const before = update.startState.field(fileField);
        const after = update.state.field(fileField);
        if (update.docChanged || before !== after) {
          // After the update, when the server's change has gone out first.
          const fromLink = update.transactions.some((transaction) => transaction.isUserEvent("input.load.link"));
          queueMicrotask(() => changed(update.state, fromLink));
        }
      }),
    ],
  });
}

// Replaces the editor's text with a file's read in the code page, as one
// step that an undo takes back; a new code page of the same bytes is
// "reread", a load that replaces no text of the author's.
export function loadBytes(editor, name, bytes, page = UTF8, userEvent = "input.load") {
  const { doc, value } = fileValue(name, bytes, page);
  editor.dispatch({
    changes: { from: 0, to: editor.state.doc.length, insert: doc },
    selection: { anchor: 0 },
    effects: loadFile.of(value),
    annotations: isolateHistory.of("full"),
    userEvent,
    scrollIntoView: true,
  });
}
