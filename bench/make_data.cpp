// Writes the benchmark data files into a directory:
//   full.dat      every table at capacity, lines near 498 bytes, templates
//                 packed with placeholders
//   typical.dat   100 classes of 20 words, 1000 templates of 8 placeholders
//   comments.dat  256 MB of 80-byte comment lines around a few classes
//   empty.dat     nothing
// and, for each, NAME.texts: the bytes that its stored texts take; then the
// legal files that make the checker's report over all runs work hardest,
// each of 1000 templates:
//   equal-words.dat     of 248 placeholders (497 bytes) over a class of 2000
//                       equal words of 498 bytes: every run prints the same
//                       2.5 MB
//   distinct-words.dat  the same over 2000 different words of 498 bytes: no
//                       two runs print the same
//   two-lengths.dat     the same over two words of 249 and 498 bytes
//   one-other.dat       the same over 1999 equal words of 498 bytes and one
//                       other: most runs print alike, and tell apart late
//   cut-apart.dat       of 160 placeholders over words of 498 and 497 bytes
//                       of x, each in its own order: every run prints the
//                       same bytes, cut apart differently
// and the file that makes the checker's word pass look at every run:
//   big-class.dat       900 templates, one of which draws from a class of
//                       400 words: some of them no run prints
// and the files of the most findings:
//   many-errors.dat     1000 templates of 124 placeholders, each of a class
//                       of its own that is missing: 124,000 errors
//   errors-99k.dat      the same of 99 placeholders of three letters: 99,000
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int CLASSES = 100;
constexpr int WORDS_PER_CLASS = 20;
constexpr int PHRASES = 1000;
constexpr int FEW = 5;
constexpr size_t LONG_LINE = 497;  // text bytes; with the line feed, 498
constexpr size_t COMMENTS_SIZE = size_t{256} << 20;
constexpr size_t COMMENT_LINE = 80;
constexpr int MOST_WORDS = 2000;
constexpr int MOST_PLACEHOLDERS = 248;
constexpr size_t LONGEST_WORD = 498;
constexpr int CUT_PLACEHOLDERS = 160;
constexpr int CUT_LONGER = 8;  // placeholders of the longer word in each template
constexpr int BIG_CLASS_PHRASES = 900;
constexpr int BIG_CLASS_WORDS = 400;
constexpr int SMALL_CLASSES = 20;

struct Output {
    FILE* file;
    size_t text_bytes = 0;
    void line(const std::string& text, size_t stored) {
        std::fputs(text.c_str(), file);
        std::fputc('\n', file);
        text_bytes += stored;
    }
};

std::string class_name(int k) { return "c" + std::to_string(k); }

std::string padded(std::string text, size_t length, char fill) {
    text.resize(length, fill);
    return text;
}

void write_classes(Output& out, int classes, size_t word_length) {
    for (int k = 0; k < classes; ++k) {
        const std::string name = class_name(k);
        out.line("*" + name, name.size() + 1);
        for (int j = 0; j < WORDS_PER_CLASS; ++j) {
            const std::string word =
                padded("w" + std::to_string(k) + "." + std::to_string(j) + " ", word_length, 'o');
            out.line(word, word.size() + 1);
        }
    }
}

// A template of literal text and placeholders, no longer than length.
std::string make_template(int seed, int classes, size_t length, int placeholders) {
    std::string text = "Phrase " + std::to_string(seed) + ":";
    for (int i = 0; placeholders < 0 || i < placeholders; ++i) {
        const std::string piece = " [" + class_name((seed * 7 + i * 13) % classes) + "]";
        if (text.size() + piece.size() > length) {
            break;
        }
        text += piece;
        if (placeholders > 0) {
            text += " and so on";
        }
    }
    return text;
}

void write_phrases(Output& out, int count, int classes, size_t length, int placeholders) {
    for (int i = 0; i < count; ++i) {
        const std::string phrase = make_template(i, classes, length, placeholders);
        out.line("?" + phrase, phrase.size() + 1);
    }
}

// Writes a file of PHRASES templates of MOST_PLACEHOLDERS placeholders of
// the class named "" and then that class's words.
bool write_placeholder_file(const std::string& path, const std::vector<std::string>& words) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::string phrase = "?";
    for (int i = 0; i < MOST_PLACEHOLDERS; ++i) {
        phrase += "[]";
    }
    for (int t = 0; t < PHRASES; ++t) {
        std::fprintf(file, "%s\n", phrase.c_str());
    }
    std::fputs("*\n", file);
    for (const std::string& word : words) {
        std::fprintf(file, "%s\n", word.c_str());
    }
    return std::fclose(file) == 0;
}

// Each template puts the longer word in its own CUT_LONGER of the
// CUT_PLACEHOLDERS places, one in each of as many blocks, at the place in
// its block that a digit of the template's number gives; so all print the
// same bytes, the same count of each word after the same literal.
bool write_cut_apart_file(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    constexpr int BLOCK = CUT_PLACEHOLDERS / CUT_LONGER;
    for (int t = 0; t < PHRASES; ++t) {
        std::string phrase = "?xxxxxxxx";
        for (int block = 0, digits = t; block < CUT_LONGER; ++block, digits /= BLOCK) {
            for (int place = 0; place < BLOCK; ++place) {
                phrase += place == digits % BLOCK ? "[l]" : "[s]";
            }
        }
        std::fprintf(file, "%s\n", phrase.c_str());
    }
    std::fprintf(file, "*l\n%s\n*s\n%s\n", std::string(LONGEST_WORD, 'x').c_str(),
                 std::string(LONGEST_WORD - 1, 'x').c_str());
    return std::fclose(file) == 0;
}

bool write_hard_shapes(const std::string& dir) {
    std::vector<std::string> equal(MOST_WORDS, std::string(LONGEST_WORD, 'w'));
    std::vector<std::string> distinct;
    for (int w = 0; w < MOST_WORDS; ++w) {
        distinct.push_back(padded(std::to_string(w) + " ", LONGEST_WORD, 'w'));
    }
    const std::vector<std::string> two = {std::string(LONGEST_WORD / 2, 'w'),
                                          std::string(LONGEST_WORD, 'w')};
    std::vector<std::string> one_other = equal;
    one_other.back() = std::string(LONGEST_WORD, 'v');
    return write_placeholder_file(dir + "/equal-words.dat", equal) &&
           write_placeholder_file(dir + "/distinct-words.dat", distinct) &&
           write_placeholder_file(dir + "/two-lengths.dat", two) &&
           write_placeholder_file(dir + "/one-other.dat", one_other) &&
           write_cut_apart_file(dir + "/cut-apart.dat");
}

bool finish(const std::string& dir, const std::string& name, Output& out) {
    const bool ok = std::fclose(out.file) == 0;
    FILE* texts = std::fopen((dir + "/" + name + ".texts").c_str(), "w");
    if (texts == nullptr) {
        return false;
    }
    std::fprintf(texts, "%zu\n", out.text_bytes);
    return std::fclose(texts) == 0 && ok;
}

bool open_output(const std::string& dir, const std::string& name, Output& out) {
    out.file = std::fopen((dir + "/" + name).c_str(), "w");
    return out.file != nullptr;
}

// Every template but the last over the small classes, the last over the big one.
bool write_big_class_file(const std::string& dir) {
    Output out{};
    if (!open_output(dir, "big-class.dat", out)) {
        return false;
    }
    write_phrases(out, BIG_CLASS_PHRASES - 1, SMALL_CLASSES, LONG_LINE, 2);
    out.line("?The one phrase of a big class: [big]", 0);
    write_classes(out, SMALL_CLASSES, 8);
    out.line("*big", 0);
    for (int w = 0; w < BIG_CLASS_WORDS; ++w) {
        out.line("big" + std::to_string(w), 0);
    }
    return std::fclose(out.file) == 0;
}

// names different names a template, none of them a class, of two letters
// or, with three, of three.
bool write_many_errors_file(const std::string& dir, const char* name, int names, bool three) {
    Output out{};
    if (!open_output(dir, name, out)) {
        return false;
    }
    constexpr int LETTERS = 26;
    std::string phrase = "?";
    for (int n = 0; n < names; ++n) {
        const std::string first =
            three ? std::string(1, static_cast<char>('a' + n / LETTERS / LETTERS)) : "";
        phrase += "[" + first + static_cast<char>('a' + n / LETTERS % LETTERS) +
                  static_cast<char>('a' + n % LETTERS) + "]";
    }
    for (int t = 0; t < PHRASES; ++t) {
        out.line(phrase, 0);
    }
    out.line("*a", 0);
    out.line("x", 0);
    return std::fclose(out.file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_data DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Output full{}, typical{}, comments{}, empty{};
    if (!open_output(dir, "full.dat", full) || !open_output(dir, "typical.dat", typical) ||
        !open_output(dir, "comments.dat", comments) || !open_output(dir, "empty.dat", empty)) {
        std::perror("make_data");
        return 1;
    }
    write_phrases(full, PHRASES, CLASSES, LONG_LINE - 1, -1);
    write_classes(full, CLASSES, LONG_LINE);

    write_phrases(typical, PHRASES, CLASSES, LONG_LINE, 8);
    write_classes(typical, CLASSES, 6);

    write_phrases(comments, FEW, FEW, LONG_LINE, 4);
    write_classes(comments, FEW, 8);
    const std::string comment = padded("; a comment line to skip", COMMENT_LINE - 1, '.');
    for (size_t written = 0; written < COMMENTS_SIZE; written += COMMENT_LINE) {
        comments.line(comment, 0);
    }
    if (!finish(dir, "full.dat", full) || !finish(dir, "typical.dat", typical) ||
        !finish(dir, "comments.dat", comments) || !finish(dir, "empty.dat", empty) ||
        !write_hard_shapes(dir) || !write_big_class_file(dir) ||
        !write_many_errors_file(dir, "many-errors.dat", 124, false) ||
        !write_many_errors_file(dir, "errors-99k.dat", 99, true)) {
        std::perror("make_data");
        return 1;
    }
    return 0;
}
