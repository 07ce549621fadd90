// What a line is, for the editor and the language server alike: a line ends
// at a CR LF, a lone LF or a lone CR. The editor holds the lines, and each
// line's own end is kept beside them, so that the file's bytes come back
// exactly; a line break the author makes takes the file's own separator.
import { StateEffect, StateField } from "@codemirror/state";
import { invertedEffects } from "@codemirror/commands";
import { UTF8 } from "./code_pages.js";
import { textBytes } from "./file_bytes.js";

const LINE_END = /\r\n|\r|\n/g;

// The lines of text and the end of each but the last.
export function splitLines(text) {
  const lines = [];
  const ends = [];
  let at = 0;
  for (const match of text.matchAll(LINE_END)) {
    lines.push(text.slice(at, match.index));
    ends.push(match[0]);
    at = match.index + match[0].length;
  }
  lines.push(text.slice(at));
  return { lines, ends };
}

// The text of lines, each but the last followed by its end.
export function joinLines(lines, ends) {
  let text = lines[0];
  for (let i = 1; i < lines.length; ++i) text += ends[i - 1] + lines[i];
  return text;
}

// The ends of the lines of doc after changes, each break made taking separator.
export function mapEnds(ends, changes, doc, separator) {
  const spans = [];
  changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    const first = doc.lineAt(fromA).number;
    const last = doc.lineAt(toA).number;
    if (last > first || inserted.lines > 1) spans.push([first, last, inserted.lines - 1]);
  });
  if (spans.length === 0) return ends;
  let mapped = ends;
  for (const [first, last, made] of spans.reverse()) {
    mapped = mapped.slice(0, first - 1).concat(new Array(made).fill(separator), mapped.slice(last - 1));
  }
  return mapped;
}

// The file the editor holds: {name, separator, ends, page, editable, reason,
// bytes}, page the code page its text is read and written in, bytes being
// the file's own when the editor cannot hold them (else null).
export const loadFile = StateEffect.define();

export const fileField = StateField.define({
  create: () => ({ name: "talkmill.dat", separator: "\n", ends: [], page: UTF8, editable: true, reason: "", bytes: null }),
  update(value, transaction) {
    for (const effect of transaction.effects) if (effect.is(loadFile)) return effect.value;
    if (!transaction.docChanged) return value;
    const ends = mapEnds(value.ends, transaction.changes, transaction.startState.doc, value.separator);
    return ends === value.ends ? value : { ...value, ends };
  },
});

// An undo gives back the line ends and the file of the text it brings back.
const fileOnUndo = invertedEffects.of((transaction) =>
  transaction.docChanged || transaction.effects.some((effect) => effect.is(loadFile))
    ? [loadFile.of(transaction.startState.field(fileField))]
    : [],
);

// The field, holding value at first, and its undo.
export const lineEnds = (value) => [fileField.init(() => value), fileOnUndo];

// The text the editor's state holds, with its lines' own ends.
export function stateText(state) {
  return joinLines(state.doc.toJSON(), state.field(fileField).ends);
}

// The text of the state, and its bytes in the file's code page, each worked
// out once for the last text asked of: a keystroke's server message and the
// panes' file take the same.
let encoded = { doc: null, held: null, text: null, bytes: null };
export function stateEncoding(state) {
  const held = state.field(fileField);
  if (encoded.doc !== state.doc || encoded.held !== held) encoded = { doc: state.doc, held, text: null, bytes: null };
  encoded.text ??= stateText(state);
  return encoded;
}

// The bytes of the state's text in the file's code page.
export function stateBytes(state) {
  const known = stateEncoding(state);
  known.bytes ??= textBytes(known.text, known.held.page);
  return known.bytes;
}

// Where byte offsets of a file's bytes stand in the editor's text of them in
// the code page, whose line breaks are one place each: each offset (at a
// character's first byte) as a position, in the order given. A CR LF before
// it counts once; in an 8-bit page a byte is one place.
export function bytePositions(bytes, offsets, page = UTF8) {
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  const length = page === UTF8 ? (part) => decoder.decode(part, { stream: true }).length : (part) => part.length;
  const order = offsets.map((offset, index) => [Math.min(offset, bytes.length), index]).sort((a, b) => a[0] - b[0]);
  const positions = new Array(offsets.length);
  let at = 0;
  let position = 0;
  for (const [offset, index] of order) {
    if (offset > at) {
      position += length(bytes.subarray(at, offset));
      for (let i = at + 1; i < offset; ++i) if (bytes[i] === 0x0a && bytes[i - 1] === 0x0d) --position;
      // A CR LF split by the last offset: its LF begins this stretch.
      if (at > 0 && bytes[at] === 0x0a && bytes[at - 1] === 0x0d) --position;
      at = offset;
    }
    positions[index] = position;
  }
  return positions;
}
