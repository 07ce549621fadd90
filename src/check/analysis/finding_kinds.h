// The kinds of findings, one row each: what tools call it, how bad it is,
// its text when that is fixed, how --fix mends it, how an edit's proof
// matches it, and its entries in the man page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talkmill {

enum class Severity : uint8_t { ERROR, WARNING };

// What a finding is about, for tools that read findings by kind; a row of
// FINDING_KINDS each, in this order.
enum class FindingKind : uint8_t {
    LOAD_FAULT,
    MISSING_BRACKET,
    UNKNOWN_CLASS,
    RUN_ON_PLACEHOLDER,  // a placeholder's name runs into the next [
    UTF16,
    EMPTY_CLASS,
    DUPLICATE_CLASS,
    UNUSED_CLASS,
    BLANK_CLASS_NAME,
    UNPRINTED_WORD,
    NO_TEMPLATES,
    EMPTY_WORD,
    INDENTED_COMMENT,
    INDENTED_HEADER,
    INDENTED_TEMPLATE,
    LEADING_BLANK,
    TRAILING_BLANK,
    HASH_WORD,
    PLACEHOLDER_WORD,
    ORDER_MARK,  // a byte order mark before the first line
    LONE_CARRIAGE_RETURN,
    SKIPPED_WORD,
    ZERO_BYTE,
    CUT_LINE,
    AFTER_END_MARK,
};

// How --fix mends a finding of a kind.
enum class Mend : uint8_t {
    NONE,
    CLOSEST_CLASS,      // the name becomes the class it is closest to
    CLOSE_BRACKET,      // the missing ] is written
    TRIM_CLASS_NAME,    // the blanks at the ends of a class's name go
    COMMENT_LINE,       // an empty word's line becomes a comment line
    REMOVE_ORDER_MARK,  // the byte order mark goes
};

// A kind of finding.
struct FindingKindRow {
    FindingKind kind;
    std::string_view name;  // as JSON and the language server name it
    Severity severity;
    // The text of each finding of the kind, before any count of more lines;
    // empty when finding_text renders it from the finding's fields.
    std::string_view text;
    Mend mend;
    // Listed for a few lines, then summed up: an edit's proof only counts them.
    bool summed;
    // An edit's proof matches it by the name it was found with too.
    bool by_name;
    // The kind an edit's proof matches it as: a class a rename leaves
    // unused was a duplicate before, never reached either way.
    FindingKind matched_as;
    // Its entries under ERRORS or WARNINGS in the man page, a line each, as
    // they read; empty when the one entry is its text.
    std::string_view man;
};

inline constexpr std::array<FindingKindRow, 25> FINDING_KINDS = {{
    {FindingKind::LOAD_FAULT, "load-fault", Severity::ERROR, "", Mend::NONE, false, false,
     FindingKind::LOAD_FAULT, "a load error"},
    {FindingKind::MISSING_BRACKET, "missing-bracket", Severity::ERROR, "", Mend::CLOSE_BRACKET,
     false, true, FindingKind::MISSING_BRACKET, "missing ] in phrase N"},
    {FindingKind::UNKNOWN_CLASS, "unknown-class", Severity::ERROR, "", Mend::CLOSEST_CLASS, false,
     true, FindingKind::UNKNOWN_CLASS,
     "unknown class [name] in phrase N\n"
     "unknown class [name] in phrases N, M and K; class [name ] on line L ends in a blank: "
     "remove the blank there\n"
     "unknown class [name] in phrases N and M; line L would open it, but blanks before its '*' "
     "make it a word: remove them"},
    {FindingKind::RUN_ON_PLACEHOLDER, "run-on-placeholder", Severity::ERROR, "",
     Mend::CLOSE_BRACKET, false, true, FindingKind::RUN_ON_PLACEHOLDER,
     "unknown class [name, more [next] in phrase N; its name runs into the next [: a ] is "
     "probably missing after [class"},
    {FindingKind::UTF16, "utf-16", Severity::ERROR, "", Mend::NONE, false, false,
     FindingKind::UTF16,
     "file is UTF-16 (sign): talkmill reads bytes, and the zero byte in each character drops the "
     "rest of its line; save the file as UTF-8"},
    {FindingKind::EMPTY_CLASS, "empty-class", Severity::WARNING, "", Mend::NONE, false, false,
     FindingKind::EMPTY_CLASS, "class [name] has no words: phrase N prints nothing in its place"},
    {FindingKind::DUPLICATE_CLASS, "duplicate-class", Severity::WARNING, "", Mend::NONE, false,
     false, FindingKind::DUPLICATE_CLASS,
     "class [name] has the same name as the class on line L: templates never reach it"},
    {FindingKind::UNUSED_CLASS, "unused-class", Severity::WARNING, "", Mend::NONE, false, false,
     FindingKind::DUPLICATE_CLASS, "no template names class [name]"},
    {FindingKind::BLANK_CLASS_NAME, "blank-class-name", Severity::WARNING, "",
     Mend::TRIM_CLASS_NAME, false, false, FindingKind::BLANK_CLASS_NAME,
     "class name [name ] ends in a blank: a template must write [name ] to name it; remove the "
     "blank"},
    {FindingKind::UNPRINTED_WORD, "unprinted-word", Severity::WARNING, "", Mend::NONE, false, false,
     FindingKind::UNPRINTED_WORD, "no run prints word 'word' of class [name]"},
    {FindingKind::NO_TEMPLATES, "no-templates", Severity::WARNING,
     "no templates: every phrase is empty", Mend::NONE, false, false, FindingKind::NO_TEMPLATES,
     ""},
    {FindingKind::EMPTY_WORD, "empty-word", Severity::WARNING,
     "empty word: a phrase that draws it loses a word; space the file out with comment lines, "
     "not blank ones",
     Mend::COMMENT_LINE, true, false, FindingKind::EMPTY_WORD, ""},
    {FindingKind::INDENTED_COMMENT, "indented-comment", Severity::WARNING,
     "blanks before ';' make this a word, not a comment: phrases may print it; remove the blanks",
     Mend::NONE, true, false, FindingKind::INDENTED_COMMENT, ""},
    {FindingKind::INDENTED_HEADER, "indented-header", Severity::WARNING,
     "blanks before '*' make this a word, not a class header: it opens no class; remove the "
     "blanks",
     Mend::NONE, true, false, FindingKind::INDENTED_HEADER, ""},
    {FindingKind::INDENTED_TEMPLATE, "indented-template", Severity::WARNING,
     "blanks before '?' make this a word, not a template; remove the blanks", Mend::NONE, true,
     false, FindingKind::INDENTED_TEMPLATE, ""},
    {FindingKind::LEADING_BLANK, "leading-blank", Severity::WARNING,
     "word begins with a blank: phrases print a double blank; remove it", Mend::NONE, true, false,
     FindingKind::LEADING_BLANK, ""},
    {FindingKind::TRAILING_BLANK, "trailing-blank", Severity::WARNING,
     "word ends in a blank: phrases print a double blank; remove it", Mend::NONE, true, false,
     FindingKind::TRAILING_BLANK, ""},
    {FindingKind::HASH_WORD, "hash-word", Severity::WARNING,
     "word begins with '#': it is a word, not a comment; comments begin with ';'", Mend::NONE, true,
     false, FindingKind::HASH_WORD, ""},
    {FindingKind::PLACEHOLDER_WORD, "placeholder-word", Severity::WARNING,
     "word holds a placeholder: words are printed as they stand, never expanded; placeholders "
     "belong in templates",
     Mend::NONE, true, false, FindingKind::PLACEHOLDER_WORD, ""},
    {FindingKind::ORDER_MARK, "byte-order-mark", Severity::WARNING, "", Mend::REMOVE_ORDER_MARK,
     false, false, FindingKind::ORDER_MARK,
     "byte order mark before the first line: the line is a word, not a comment; save the file "
     "without the mark"},
    {FindingKind::LONE_CARRIAGE_RETURN, "lone-carriage-return", Severity::WARNING,
     "carriage return without a line feed: carriage returns are dropped, so this line runs on "
     "into the next; end lines with a line feed",
     Mend::NONE, true, false, FindingKind::LONE_CARRIAGE_RETURN, ""},
    {FindingKind::SKIPPED_WORD, "skipped-word", Severity::WARNING,
     "word line before the first class header is skipped", Mend::NONE, true, false,
     FindingKind::SKIPPED_WORD, ""},
    {FindingKind::ZERO_BYTE, "zero-byte", Severity::WARNING,
     "zero byte: the rest of the record is dropped", Mend::NONE, true, false,
     FindingKind::ZERO_BYTE, ""},
    {FindingKind::CUT_LINE, "cut-line", Severity::WARNING, "", Mend::NONE, true, false,
     FindingKind::CUT_LINE, "line of B bytes is cut into R records of 499 bytes at most: pieces"},
    {FindingKind::AFTER_END_MARK, "after-end-mark", Severity::WARNING,
     "bytes after the end mark 0x1A are ignored", Mend::NONE, false, false,
     FindingKind::AFTER_END_MARK, ""},
}};

// The row of kind.
constexpr const FindingKindRow& finding_kind_row(FindingKind kind) {
    return FINDING_KINDS[static_cast<size_t>(kind)];
}

constexpr bool rows_in_order() {
    for (size_t i = 0; i < FINDING_KINDS.size(); ++i) {
        if (static_cast<size_t>(FINDING_KINDS[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_order(), "FINDING_KINDS holds a row for each kind, in the enum's order");
static_assert(FINDING_KINDS.back().kind == FindingKind::AFTER_END_MARK,
              "FINDING_KINDS ends with the last kind");

// A kind's name as tools see it, such as "unknown-class".
constexpr const char* finding_kind_name(FindingKind kind) {
    return finding_kind_row(kind).name.data();
}

}  // namespace talkmill
