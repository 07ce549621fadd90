// What a line is, for the editor and the language server alike: a line ends
// at a CR LF, a lone LF or a lone CR. The editor holds the lines, and each
// line's own end is kept beside them, so that the file's bytes come back
// exactly; a line break the author makes takes the file's own separator.
import { StateEffect, StateField } from "@codemirror/state";
import { invertedEffects } from "@codemirror/commands";
import { UTF8, encodeIn } from "./code_pages.js";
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

// The bytes of the state's text in the file's code page, and whether the
// text holds no lone surrogate (null when the browser cannot tell), worked
// out once for the last text asked of: a keystroke's server message and the
// panes' file take the same. UTF-8 is written line by line into one buffer,
// the text never joined; a text of one byte a character (ASCII, or any in
// an 8-bit page) is changed in place by `followEdit`.
const encoder = new TextEncoder();
const ASCII = /^[\x00-\x7f]*$/;
let encoded = { doc: null, held: null, bytes: null, wellFormed: null, flat: false };

const crlfCount = (ends, count = ends.length) => {
  let crlf = 0;
  for (let i = 0; i < count; ++i) if (ends[i] === "\r\n") ++crlf;
  return crlf;
};

export function stateEncoding(state) {
  const held = state.field(fileField);
  if (encoded.doc === state.doc && encoded.held === held) return encoded;
  let bytes;
  let wellFormed = null;
  if (held.page !== UTF8) {
    bytes = textBytes(stateText(state), held.page);
  } else {
    const lines = state.doc.toJSON();
    if (String.prototype.isWellFormed) wellFormed = lines.every((line) => line.isWellFormed());
    const buffer = new Uint8Array(state.doc.length * 3 + held.ends.length * 2);
    let at = 0;
    for (let i = 0; i < lines.length; ++i) {
      if (i > 0) at += encoder.encodeInto(held.ends[i - 1], buffer.subarray(at)).written;
      at += encoder.encodeInto(lines[i], buffer.subarray(at)).written;
    }
    bytes = buffer.slice(0, at);
  }
  const flat = bytes.length === state.doc.length + crlfCount(held.ends);
  encoded = { doc: state.doc, held, bytes, wellFormed, flat };
  return encoded;
}

// The bytes of the state's text in the file's code page.
export const stateBytes = (state) => stateEncoding(state).bytes;

// Takes the encoding of an update's start state on to its state by its
// changes alone, when the text is one byte a character before and after
// and its line ends followed the edit; else leaves it to be worked out whole.
export function followEdit(update) {
  const before = update.startState.field(fileField);
  const held = update.state.field(fileField);
  if (!update.docChanged || !encoded.flat || encoded.doc !== update.startState.doc || encoded.held !== before) return;
  if (held.page !== before.page || held.separator !== before.separator) return;
  if (update.transactions.some((transaction) => transaction.effects.some((effect) => effect.is(loadFile)))) return;
  const doc = update.startState.doc;
  const offset = (position) => {
    const line = doc.lineAt(position);
    return position + crlfCount(before.ends, line.number - 1);
  };
  const parts = [];
  let kept = 0;
  let flat = true;
  update.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    const from = offset(fromA);
    const to = toA === fromA ? from : offset(toA);
    const text = inserted.sliceString(0, inserted.length, held.separator);
    let bytes = null;
    if (held.page === UTF8) {
      if (ASCII.test(text)) bytes = encoder.encode(text);
    } else {
      bytes = encodeIn(text, held.page).bytes ?? null;
    }
    if (bytes === null) flat = false;
    parts.push(encoded.bytes.subarray(kept, from), bytes);
    kept = to;
  });
  if (!flat) return;
  parts.push(encoded.bytes.subarray(kept));
  const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((at, part) => {
    bytes.set(part, at);
    return at + part.length;
  }, 0);
  const wellFormed = String.prototype.isWellFormed && held.page === UTF8 ? true : encoded.wellFormed;
  encoded = { doc: update.state.doc, held, bytes, wellFormed, flat: true };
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
