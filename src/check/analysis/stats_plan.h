// The stats' plan of the templates, worked out once from the compiled
// templates: what each placeholder's class prints, each template's literals
// and slots, and the texts and hashes of them that the figures and the
// distinct-output count share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "check/analysis/template_shape.h"
#include "check/analysis/text_hash.h"
#include "generation/compiled_template.h"
#include "phrase_data/phrase_store.h"

namespace talkmill::stats_plan {

inline constexpr uint32_t EMPTY_TEXT_ID = 0;
inline constexpr uint32_t PHRASE_START_ID = 1;

// What a placeholder's class prints.
enum class SlotKind : uint8_t {
    EMPTY,     // nothing: the class has no words, and the draw is taken all the same
    ONE_WORD,  // its only word
    ONE_TEXT,  // one of words that are all the same text
    VARIED,    // one of words of different texts
};

// A placeholder and the id of the literal text after it, up to the next one.
struct Slot {
    uint16_t start;  // the class window's
    uint16_t count;
    SlotKind kind;
    bool lengths_vary;  // some of its words are longer than others
    uint32_t literal_id = EMPTY_TEXT_ID;
    uint32_t before =
        0;  // VARIED: the bytes since the VARIED slot before it, in StatsPlan::befores
};

// A template as the replay walks it: the phrase's start and a literal, then
// its slots, the WORD parts that it prints. A template that faults keeps the
// slots before the fault, which still draw and print.
struct Walk {
    uint32_t lead_id = EMPTY_TEXT_ID;
    uint32_t first_slot = 0;
    uint32_t slots = 0;
    bool varied = false;        // some slot is VARIED
    bool lengths_vary = false;  // some slot's words differ in length
    WrappingHash tail;          // the bytes after the last VARIED slot, or all of them
    uint64_t fixed_length = 0;  // every phrase's bytes but those of slots whose lengths vary
};

// The low halves of a WrappingHash: they join modulo 2^32 as the whole does.
struct ShortPiece {
    uint32_t hash = 0;
    uint32_t power = 1;
};

inline ShortPiece short_piece(const WrappingHash& whole) {
    return {static_cast<uint32_t>(whole.hash), static_cast<uint32_t>(whole.power)};
}

// Everything the replay needs, worked out once from the compiled templates.
struct StatsPlan {
    explicit StatsPlan(const CompiledTemplates& templates) : compiled(templates) {}
    const CompiledTemplates& compiled;
    uint32_t phrase_count = 0;
    std::vector<Walk> walks;
    std::vector<Slot> slots;
    // The bytes before VARIED slots, which never change; the first, none.
    std::vector<WrappingHash> befores{WrappingHash{}};
    std::vector<uint32_t> word_ids;         // by word
    std::vector<WrappingHash> word_hashes;  // by word
    std::vector<ShortPiece> word_pieces;    // by word
    std::vector<uint32_t> word_lengths;     // by word
    // By word: the window of its class's words of its text, from the class's
    // start, when they all stand one after another; else an empty one.
    std::vector<std::pair<uint16_t, uint16_t>> same_texts;
    std::vector<std::string_view> texts;  // by id: equal texts share one id
    std::vector<WrappingHash> hashes;     // by id
};

// The plan of store's compiled templates.
StatsPlan make_stats_plan(const PhraseStore& store, const CompiledTemplates& compiled);

// The slots of a template's walk.
inline std::span<const Slot> slots_of(const StatsPlan& plan, const Walk& walk) {
    return {plan.slots.data() + walk.first_slot, walk.slots};
}

// The most slots of many words one after another drawn, counted and joined together.
inline constexpr size_t SLOTS_JOINED = 2;

// Room for the states and words of the phrases drawn side by side, and
// their lengths and short hashes.
struct Scratch {
    std::vector<uint32_t> states;
    std::vector<uint32_t> words;
    // Of the slots after, where some are drawn together.
    std::array<std::vector<uint32_t>, SLOTS_JOINED - 1> next_words;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> hashes;
};

// Per seed, what the figures found of each complete run: its output's length
// and a mix of each phrase's place, length and, with every_phrase, short hash
// of its bytes, which runs of equal outputs share.
struct RunKeys {
    std::vector<uint64_t> lengths;
    std::vector<uint64_t> shapes;
    std::vector<bool> complete;
    bool every_phrase = false;
};

// Whether the first phrases of a sample of runs print alike so often that
// most runs' outputs are best told apart by the hashes of all their phrases,
// which the figures then take (stats_distinct.cpp).
bool runs_print_alike(const StatsPlan& plan);

// The number of different outputs among the complete runs, keeping kept_ids
// ids of phrases' texts at most (stats_distinct.cpp).
uint32_t count_distinct(const StatsPlan& plan, const RunKeys& keys, size_t kept_ids);

}  // namespace talkmill::stats_plan
