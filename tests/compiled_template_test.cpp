// The compiled templates: each part as the expansion reads it, and every
// run followed by jumps printing what the expansion prints.
#include "generation/compiled_template.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "generation/template_walk.h"
#include "test_support.h"

namespace talkmill {
namespace {

// The parts of a template as one line, with the literals between them:
// L"..." for a literal, W name/class for a word, U name for an unknown
// class, M "..." for a missing bracket.
std::string parts_line(const CompiledTemplates& compiled, const CompiledTemplate& t) {
    std::string line;
    const std::span<const TemplatePart> parts = parts_of(compiled, t);
    // The loop runs one step past the last part, because literal_before at index parts.size()
    // gives the text after the final part. For "a [x] b" that last step adds the literal " b".
    for (uint32_t i = 0; i <= parts.size(); ++i) {
        const std::string literal(literal_before(compiled, t, i));
        if (!literal.empty()) {
            line += "L\"" + literal + "\" ";
        }
        // This must come before parts[i] is read, since the last step has a literal but no part.
        if (i == parts.size()) {
            break;
        }
        const std::string name(part_name(t, parts[i]));
        switch (part_kind(parts[i])) {
            case PartKind::WORD:
                line += "W" + name + "/" + std::to_string(part_class(parts[i])) + " ";
                break;
            case PartKind::UNKNOWN_CLASS:
                line += "U" + name + " ";
                break;
            case PartKind::MISSING_BRACKET:
                // The bracket is put back here because part_name gives only the text after it, so
                // a lone '[' prints as M"[".
                line += "M\"[" + name + "\" ";
                break;
        }
    }
    return line;
}

// One template text and what compiling it must give. In each row draws is one more than
// printed_parts, and a faulty template still lists the parts after its fault in parts.
struct CompileCase {
    std::string phrase;
    std::string parts;
    // Counts only the parts ahead of the first fault: "[x] [nope] [y] [" has four parts but prints
    // one, and its fault is the unknown class, not the later missing bracket.
    uint32_t printed_parts;
    uint16_t draws;
    ExpansionFault fault;
};

TEST(CompiledTemplate, PartsDrawsAndFaults) {
    const auto ok = ExpansionFault::NONE;
    const auto missing = ExpansionFault::MISSING_BRACKET;
    const auto unknown = ExpansionFault::UNKNOWN_CLASS;
    // A name runs to the next ']' even across another '[', so "[x] [y [x]" holds the unknown name
    // "y [x". A ']' with no '[' before it is plain text. The class e has no words but still counts
    // as a printed part and a draw.
    const CompileCase cases[] = {
        {"", "", 0, 1, ok},
        {"plain", "L\"plain\" ", 0, 1, ok},
        {"a [x] b", "L\"a \" Wx/0 L\" b\" ", 1, 2, ok},
        {"[x][e][y]", "Wx/0 We/1 Wy/2 ", 3, 4, ok},
        {"[dup]", "Wdup/3 ", 1, 2, ok},  // the first class of a name
        {"]x[", "L\"]x\" M\"[\" ", 0, 1, missing},
        {"a [x] b[c d", "L\"a \" Wx/0 L\" b\" M\"[c d\" ", 1, 2, missing},
        {"[x] [nope] [y] [", "Wx/0 L\" \" Unope L\" \" Wy/2 L\" \" M\"[\" ", 1, 2, unknown},
        {"[x] [y [x]", "Wx/0 L\" \" Uy [x ", 1, 2, unknown},
        {"[]", "U ", 0, 1, unknown},
    };
    for (const CompileCase& c : cases) {
        PhraseStore store;
        // Classes are numbered in file order: x is 0, e is 1, y is 2 and the two dups are 3 and 4.
        test::load_text(store, "?" + c.phrase + "\n*x\na\nb\n*e\n*y\nc\n*dup\nd\n*dup\nz\n");
        const CompiledTemplates compiled = compile_templates(store);
        // An assertion that stops the test, since templates[0] is read next.
        ASSERT_EQ(compiled.templates.size(), 1U);
        const CompiledTemplate& t = compiled.templates[0];
        EXPECT_EQ(parts_line(compiled, t), c.parts) << c.phrase;
        EXPECT_EQ(t.printed_parts, c.printed_parts) << c.phrase;
        EXPECT_EQ(t.draws, c.draws) << c.phrase;
        EXPECT_EQ(t.fault, c.fault) << c.phrase;
        EXPECT_EQ(compiled.any_fault, c.fault != ok) << c.phrase;
    }
}

// A part's place and name as long as a record allows, and the last class.
TEST(CompiledTemplate, PartsAsFarAsARecordGoes) {
    // With these lengths the first template's unclosed '[' stands at 300 + 5 + 10 = 315 and its
    // text is 496 characters long. In the second, [c99] starts at 492, after a name of 490
    // characters.
    const std::string a(300, 'a'), b(10, 'b'), n(180, 'n'), m(490, 'm');
    std::string file = "?" + a + "[c99]" + b + "[" + n + "\n?[" + m + "][c99]\n";
    // Class k is named c followed by k, so the number in the name is also the class index and
    // Wc99/99 checks both.
    for (int k = 0; k < MAX_CLASSES; ++k) {
        file += "*c" + std::to_string(k) + "\nw\n";
    }
    PhraseStore store;
    test::load_text(store, file);
    const CompiledTemplates compiled = compile_templates(store);
    ASSERT_EQ(compiled.templates.size(), 2U);
    EXPECT_EQ(parts_line(compiled, compiled.templates[0]),
              "L\"" + a + "\" Wc99/99 L\"" + b + "\" M\"[" + n + "\" ");
    EXPECT_EQ(parts_line(compiled, compiled.templates[1]), "U" + m + " Wc99/99 ");
}

// Pieces of every length around where the search for a bracket changes its
// way: each literal and name whole, and a '[' with no ']' the rest.
TEST(CompiledTemplate, PiecesOfEveryLengthAroundTheNearScan) {
    // Literals start at length 1 because an empty one would yield no piece, while names start at 0
    // to cover "[]". For literal 1 and name 2 the text is "a[nn]a[nn", cut into "a", "nn", "a" and
    // "[nn".
    for (size_t literal = 1; literal <= 40; ++literal) {
        for (size_t name = 0; name <= 40; ++name) {
            const std::string a(literal, 'a');
            const std::string n(name, 'n');
            std::string_view rest;
            const std::string whole = a + "[" + n + "]" + a + "[" + n;
            rest = whole;
            std::string seen;
            while (!rest.empty()) {
                // next_piece takes the piece off the front of rest, which is what ends the loop.
                const TemplatePiece piece = next_piece(rest);
                seen += std::to_string(static_cast<int>(piece.kind)) + ":" +
                        std::string(piece.text) + " ";
            }
            EXPECT_EQ(seen, "0:" + a + " 1:" + n + " 0:" + a + " 2:[" + n + " ")
                << literal << " " << name;
        }
    }
}

// The model of a printed phrase: calls literal(text) for each literal that a phrase of template t
// prints, none of them empty, and word(part) for each WORD part, in the order printed.
template <typename Literal, typename Word>
void visit_printed(const CompiledTemplates& compiled, const CompiledTemplate& t, Literal&& literal,
                   Word&& word) {
    for (uint32_t i = 0;; ++i) {
        const std::string_view text = literal_before(compiled, t, i);
        if (!text.empty()) {
            literal(text);
        }
        if (i == t.printed_parts) {
            return;
        }
        word(compiled.parts[t.first_part + i]);
    }
}

// What a run prints, from the compiled form: each phrase's newline and the
// printed parts, a word drawn for each WORD part in turn.
std::string printed_by_jumps(const CompiledTemplates& compiled, const PhraseStore& store,
                             uint16_t seed, int16_t& ending) {
    std::string out;
    int phrases = 0;
    // The state comes by value, so whatever drawing does to it stays within this phrase, while the
    // inner lambda captures it by reference and so shares it between the phrase's words.
    ending = walk_run(compiled, seed, [&](int, uint32_t t, uint32_t state) {
        ++phrases;
        out += PHRASE_START;
        const CompiledTemplate& drawn = compiled.templates[t];
        visit_printed(
            compiled, drawn, [&](std::string_view literal) { out += literal; },
            [&](TemplatePart part) {
                const int16_t k = part_class(part);
                const uint32_t word = draw_word(state, static_cast<uint32_t>(store.class_starts[k]),
                                                static_cast<uint32_t>(store.class_word_counts[k]));
                // A part whose draw gives NO_WORD adds nothing to the text, but draw_word has been
                // called for it all the same.
                if (word != NO_WORD) {
                    out += store.words[word];
                }
            });
    });
    // With no templates there is nothing to draw from, and the expected output is one bare newline
    // for each phrase of the run.
    if (compiled.templates.empty()) {
        out.assign(PHRASES_PER_RUN, '\n');
    }
    return out;
}

TEST(CompiledTemplate, RunsByJumpsPrintWhatTheExpansionPrints) {
    // The fixed seed gives the same random files on each run, so a failure can be repeated.
    std::mt19937 random(2024);
    // The first file has a class but no template, and the second mixes a template with a missing
    // bracket and a sound one.
    std::vector<std::string> files = {"*a\nx\n", "?[a\n?[a] [a]\n*a\nx\ny\n"};
    for (int round = 0; round < 12; ++round) {
        files.push_back(test::random_data_file(random, {6, 12, true}));
    }
    int failing_files = 0;
    for (const std::string& file : files) {
        PhraseStore store;
        test::load_text(store, file);
        const CompiledTemplates compiled = compile_templates(store);
        bool some_fail = false;
        // Every seventh seed is tried. The counter is wider than the uint16_t a run takes, so
        // stepping past the top seed ends the loop instead of wrapping round.
        for (uint32_t seed = 0; seed < SEED_COUNT; seed += 7) {
            test::StringSink sink(64);
            const ExpansionResult expected =
                run_phrases(store, static_cast<uint16_t>(seed), sink.get());
            int16_t ending = NO_FAULT;
            const std::string printed =
                printed_by_jumps(compiled, store, static_cast<uint16_t>(seed), ending);
            ASSERT_EQ(printed, sink.take()) << file << "seed " << seed;
            // Both sides must agree on the phrase in which the run faulted, or on NO_FAULT when it
            // went to its end.
            ASSERT_EQ(ending, expected.fault == ExpansionFault::NONE ? NO_FAULT : expected.phrase)
                << file << "seed " << seed;
            some_fail |= ending != NO_FAULT;
        }
        failing_files += some_fail ? 1 : 0;
    }
    // Guards the test itself: if too few files ever faulted, the comparison of endings would prove
    // little beyond NO_FAULT. A file counts once, however many of its seeds fail.
    EXPECT_GT(failing_files, 3) << "some files should end runs with a fault";
}

// A run's templates compiled alone: the run walks as over the whole file's,
// and each template it draws is compiled as there, parts and jump alike.
TEST(CompiledTemplate, ARunsTemplatesAloneAsTheWholeFilesAre) {
    std::mt19937 random(2027);
    std::vector<std::string> files = {"*a\nx\n", "?[a\n?[a] [a]\n*a\nx\ny\n"};
    for (int round = 0; round < 12; ++round) {
        files.push_back(test::random_data_file(random, {6, 12, true}));
    }
    for (const std::string& file : files) {
        PhraseStore store;
        test::load_text(store, file);
        const CompiledTemplates whole = compile_templates(store);
        for (uint32_t seed = 0; seed < SEED_COUNT; seed += 13) {
            const CompiledTemplates alone =
                compile_run_templates(store, static_cast<uint16_t>(seed));
            ASSERT_EQ(alone.templates.size(), whole.templates.size());
            ASSERT_EQ(alone.drawn_among, whole.drawn_among);
            std::vector<std::pair<uint32_t, uint32_t>> expected;
            const int16_t ending = walk_run(whole, seed, [&](int, uint32_t t, uint32_t drawn) {
                expected.emplace_back(t, drawn);
            });
            std::vector<std::pair<uint32_t, uint32_t>> walked;
            EXPECT_EQ(
                walk_run(alone, seed,
                         [&](int, uint32_t t, uint32_t drawn) { walked.emplace_back(t, drawn); }),
                ending)
                << file << "seed " << seed;
            ASSERT_EQ(walked, expected) << file << "seed " << seed;
            for (const auto& [t, drawn] : walked) {
                const CompiledTemplate& a = alone.templates[t];
                const CompiledTemplate& w = whole.templates[t];
                EXPECT_EQ(parts_line(alone, a), parts_line(whole, w)) << file << "seed " << seed;
                EXPECT_EQ(std::tuple(a.printed_parts, a.draws, a.fault, a.words_jump.multiplier,
                                     a.words_jump.increment),
                          std::tuple(w.printed_parts, w.draws, w.fault, w.words_jump.multiplier,
                                     w.words_jump.increment))
                    << file << "seed " << seed;
                ASSERT_LT(a.draws, alone.jumps.size());
            }
        }
    }
}

}  // namespace
}  // namespace talkmill
