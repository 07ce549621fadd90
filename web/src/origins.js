// Where a phrase came from: the checker's --explain of its seed's run, its
// template's line selected in the editor and the lines of the words its
// placeholders drew marked, its template's marked too when a fault cut it short.
import { Decoration, EditorView } from "@codemirror/view";
import { StateEffect, StateField } from "@codemirror/state";
import { fieldText } from "./file_bytes.js";
import { file, sameBytes } from "./file_state.js";
import { bytePositions, loadFile } from "./line_ends.js";
import { byId } from "./panes/dom.js";
import { call } from "./workers.js";

const showOrigin = StateEffect.define();

// The marked lines, kept on them through edits; a load clears them.
export const originField = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    for (const effect of transaction.effects) {
      if (effect.is(showOrigin)) return effect.value;
      if (effect.is(loadFile)) return Decoration.none;
    }
    return marks.map(transaction.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

const drawnLine = Decoration.line({ class: "cm-drawn-word" });

// A phrase of the explained document: {place, line, cut_short, template_span,
// words}, of bytes read in the code page.
function marks(editor, bytes, page, phrase) {
  const spans = [phrase.template_span, ...phrase.words.map((word) => word.span).filter(Boolean)];
  const doc = editor.state.doc;
  const offsets = spans.map((span) => span.begin);
  const [template, ...words] = bytePositions(bytes, offsets, page).map((at) => doc.lineAt(Math.min(at, doc.length)));
  const cut = fieldText(phrase, "cut_short", page);
  const lines = new Map(words.map((line) => [line.number, drawnLine]));
  const templateMark = Decoration.line({
    class: cut === null ? "cm-origin-template" : "cm-origin-template cm-cut-short",
    attributes: cut === null ? {} : { title: `cut short: ${cut}` },
  });
  const set = [...lines].map(([number, mark]) => mark.range(doc.line(number).from));
  set.push(templateMark.range(template.from));
  return { template, words, set: Decoration.set(set, true) };
}

// The lines the editor's state marks, for scripts: {template, cutShort, words}.
export function markedLines(state) {
  const marked = { template: null, cutShort: false, words: [] };
  for (const at = state.field(originField).iter(); at.value; at.next()) {
    const number = state.doc.lineAt(at.from).number;
    const kind = at.value.spec.class;
    if (kind === drawnLine.spec.class) marked.words.push(number);
    else marked.template = number;
    if (kind.includes("cm-cut-short")) marked.cutShort = true;
  }
  return marked;
}

// What the note says of the phrase at place of seed's run.
function originText(seed, phrase, page, template, words) {
  const numbers = [...new Set(words.map((line) => line.number))];
  const drawn = numbers.length === 0 ? "no words" : `its word${numbers.length === 1 ? "" : "s"} on line${numbers.length === 1 ? "" : "s"} ${numbers.join(", ")}`;
  const cut = phrase.cut_short === null ? "" : `; cut short: ${fieldText(phrase, "cut_short", page)}`;
  return `Phrase ${phrase.place} of the run of seed ${seed}: the template on line ${template.number}, ${drawn}${cut}.`;
}

// Selects, in the editor, where the phrase of seed's run over bytes (read in
// the code page) came from: the one at place, or else the first whose bytes
// are `matches(entry)`'s.
export async function traceOrigin(editor, bytes, page, seed, { place, matches }) {
  let answer;
  try {
    answer = await call("server", "explain", { bytes, seed, page });
  } catch (error) {
    byId("origin").textContent = `Where the phrase came from could not be told (${error.message}).`;
    return;
  }
  // A file changed since is not the one explained.
  if (!sameBytes(file.bytes, bytes)) return;
  const explained = answer.json ? JSON.parse(answer.json).files[0] : null;
  const phrase = explained && explained.phrases.find((entry) => (place !== undefined ? entry.place === place : matches(entry)));
  const note = byId("origin");
  if (!phrase || phrase.template_span === undefined) {
    note.textContent = answer.err || "The run does not print this phrase.";
    return;
  }
  const { template, words, set } = marks(editor, bytes, page, phrase);
  editor.dispatch({
    selection: { anchor: template.from, head: template.to },
    effects: showOrigin.of(set),
    scrollIntoView: true,
  });
  note.textContent = originText(seed, phrase, page, template, words);
  note.dataset.seed = String(seed);
  note.dataset.place = String(phrase.place);
}
