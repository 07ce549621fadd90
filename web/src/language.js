// The talkmill language mode: a line's first byte says what it is.
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";

// Marks, per token: comment, template mark, placeholder, unclosed [, class
// header, word, a blank at either end of a word or name, an indented mark.
export const talkmill = StreamLanguage.define({
  name: "talkmill",
  startState: () => ({ kind: null }),
  token(stream, state) {
    if (stream.sol()) {
      const first = stream.peek();
      state.kind = first === ";" ? "comment" : first === "?" ? "template" : first === "*" ? "header" : "word";
      if (state.kind === "word" && stream.match(/^[ \t]+[;*?]/, false)) {
        stream.skipToEnd();
        return "invalid";
      }
      if (state.kind === "template" || state.kind === "header") {
        stream.next();
        return "keyword";
      }
    }
    if (state.kind === "comment") {
      stream.skipToEnd();
      return "comment";
    }
    if (state.kind === "template") {
      if (stream.match(/^\[[^\]]*\]/)) return "variableName";
      if (stream.match(/^\[[^\]]*$/)) return "invalid";
      stream.match(/^[^[]+/);
      return null;
    }
    // A word or a header's name: its blanks at either end are marked.
    if (stream.match(/^[ \t]+$/) || (stream.pos === (state.kind === "header" ? 1 : 0) && stream.match(/^[ \t]+/))) {
      return "invalid";
    }
    if (!stream.match(/^.*?(?=[ \t]+$)/)) stream.skipToEnd();
    return state.kind === "header" ? "typeName" : "string";
  },
  languageData: { commentTokens: { line: ";" } },
});

// How each kind of token looks: a placeholder stands out in its template, and
// a blank at either end of a word or name, or an unclosed [, is marked.
export const talkmillHighlighting = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.comment, color: "#8d6e63", fontStyle: "italic" },
    { tag: tags.keyword, color: "#7b1fa2", fontWeight: "bold" },
    { tag: tags.variableName, color: "#1565c0", fontWeight: "bold" },
    { tag: tags.typeName, color: "#2e7d32", fontWeight: "bold" },
    { tag: tags.string, color: "#37474f" },
    { tag: tags.invalid, color: "#b71c1c", backgroundColor: "#ffcdd2" },
  ]),
);
