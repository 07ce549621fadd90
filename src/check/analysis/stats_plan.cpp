// The plan of the templates: equal texts share one id and its hash, and each
// class's words are looked at once for what a placeholder of it prints.
#include "check/analysis/stats_plan.h"

#include <unordered_map>

#include "generation/expansion.h"

namespace talkmill::stats_plan {

namespace {

// Gives each different text one id and its hash.
class Texts {
  public:
    explicit Texts(StatsPlan& plan) : plan_(plan) {
        // The order of these two calls fixes the ids: with plan.texts still empty, the empty text
        // takes 0, which is EMPTY_TEXT_ID, and PHRASE_START takes 1, which is PHRASE_START_ID.
        add({});
        add(PHRASE_START);
    }
    uint32_t add(std::string_view text) {
        // The id offered is the place the text would take in plan_.texts; emplace ignores it when
        // the text is known. Both the map and the plan keep views, so the bytes behind text must
        // outlive the plan.
        const auto [known, added] = ids_.emplace(text, static_cast<uint32_t>(plan_.texts.size()));
        if (added) {
            plan_.texts.push_back(text);
            plan_.hashes.push_back(wrapping_hash(text));
        }
        return known->second;
    }

  private:
    StatsPlan& plan_;
    std::unordered_map<std::string_view, uint32_t> ids_;
};

void plan_words(const PhraseStore& store, StatsPlan& plan, Texts& texts) {
    for (int16_t w = 0; w < store.word_count; ++w) {
        const uint32_t id = texts.add(store.words[w]);
        // Pushed in word order, so that entry w of each of these vectors belongs to
        // store.words[w].
        plan.word_ids.push_back(id);
        plan.word_hashes.push_back(plan.hashes[id]);
        plan.word_pieces.push_back(short_piece(plan.hashes[id]));
        plan.word_lengths.push_back(static_cast<uint32_t>(plan.hashes[id].length));
    }
}

// The windows of the words of one text in each class.
void plan_same_texts(const PhraseStore& store, StatsPlan& plan) {
    plan.same_texts.assign(plan.word_ids.size(), {0, 0});
    struct Seen {
        uint32_t first;
        uint32_t last;
        uint32_t words;
    };
    std::unordered_map<uint32_t, Seen> seen;  // by id
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto start = static_cast<uint32_t>(store.class_starts[k]);
        const auto count = static_cast<uint32_t>(store.class_word_counts[k]);
        seen.clear();
        for (uint32_t w = 0; w < count; ++w) {
            // The count starts at 0 because the increment below runs for a text's first word as
            // well as for its later ones.
            const auto [at, added] = seen.try_emplace(plan.word_ids[start + w], Seen{w, w, 0});
            at->second.last = w;
            ++at->second.words;
        }
        for (uint32_t w = 0; w < count; ++w) {
            const Seen& text = seen.at(plan.word_ids[start + w]);
            // The span from first to last holds just as many words as were counted only if no
            // other text stands between them. For ids 5, 5, 7, 5, text 5 has a span of 4 but 3
            // words, so its words keep {0, 0}, while 7 gets {2, 3}.
            if (text.last - text.first + 1 == text.words) {
                plan.same_texts[start + w] = {static_cast<uint16_t>(text.first),
                                              static_cast<uint16_t>(text.last + 1)};
            }
        }
    }
}

// What each class prints, by class.
std::vector<Slot> plan_classes(const PhraseStore& store, const StatsPlan& plan) {
    std::vector<Slot> classes;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto start = static_cast<uint32_t>(store.class_starts[k]);
        const auto count = static_cast<uint32_t>(store.class_word_counts[k]);
        Slot slot{static_cast<uint16_t>(start), static_cast<uint16_t>(count),
                  count == 0 ? SlotKind::EMPTY : SlotKind::ONE_WORD, false};
        // Comparing with the first word is enough to tell whether all are the same. An empty class
        // never enters the loop, so its start is not read as a word.
        for (uint32_t w = start + 1; w < start + count; ++w) {
            if (plan.word_ids[w] != plan.word_ids[start]) {
                slot.kind = SlotKind::VARIED;
            }
            // Words of equal length can still differ in text: "cat" and "dog" make the slot VARIED
            // but leave this false.
            slot.lengths_vary |= plan.word_lengths[w] != plan.word_lengths[start];
        }
        if (count > 1 && slot.kind != SlotKind::VARIED) {
            slot.kind = SlotKind::ONE_TEXT;
        }
        classes.push_back(slot);
    }
    return classes;
}

// The walks of the templates' shapes: their literals, and the steps, whose
// classes make the slots.
void plan_templates(const PhraseStore& store, StatsPlan& plan, Texts& texts) {
    const std::vector<Slot> classes = plan_classes(store, plan);
    for (uint32_t t = 0; t < plan.compiled.templates.size(); ++t) {
        const TemplateShape shape = template_shape(store, plan.compiled, t);
        Walk walk;
        walk.first_slot = static_cast<uint32_t>(plan.slots.size());
        // Starting from the phrase's start puts its bytes into the first entry of befores, or into
        // the tail of a template without a VARIED slot.
        WrappingHash fixed = plan.hashes[PHRASE_START_ID];  // since the last VARIED slot
        walk.fixed_length = fixed.length;
        const auto literal = [&](std::string_view text) {
            if (text.empty()) {
                return;  // the id and hash every literal starts with
            }
            // Before any slot the literal is the walk's lead; later it belongs to the slot pushed
            // last, so word must push its slot before the literal after it is added.
            const uint32_t id = texts.add(text);
            (walk.slots == 0 ? walk.lead_id : plan.slots.back().literal_id) = id;
            fixed = joined(fixed, plan.hashes[id]);
            walk.fixed_length += plan.hashes[id].length;
        };
        const auto word = [&](const ShapeStep& step) {
            // A copy, since before and literal_id differ between placeholders of the same class.
            Slot slot = classes[static_cast<size_t>(step.class_index)];
            if (slot.kind != SlotKind::EMPTY) {
                const WrappingHash& first_word = plan.word_hashes[slot.start];
                if (slot.kind == SlotKind::VARIED) {
                    // With no bytes since the last VARIED slot, before stays 0, the entry of
                    // befores that holds the empty hash.
                    if (fixed.length > 0) {
                        slot.before = static_cast<uint32_t>(plan.befores.size());
                        plan.befores.push_back(fixed);
                    }
                    fixed = {};
                    walk.varied = true;
                } else {
                    fixed = joined(fixed, first_word);
                }
                walk.lengths_vary |= slot.lengths_vary;
                // A VARIED slot whose words are equally long still adds to the fixed length. With
                // the lead "Hi ", a slot of "cat" or "dog" and then "!", the length is the phrase
                // start's plus 3 + 3 + 1, while the tail is only "!".
                walk.fixed_length += slot.lengths_vary ? 0 : first_word.length;
            }
            plan.slots.push_back(slot);
            ++walk.slots;
        };
        literal(shape.lead);
        for (const ShapeStep& step : shape.steps) {
            word(step);
            literal(step.after);
        }
        walk.tail = fixed;
        plan.walks.push_back(walk);
    }
}

}  // namespace

StatsPlan make_stats_plan(const PhraseStore& store, const CompiledTemplates& compiled) {
    // The plan keeps a reference to compiled, which must therefore outlive it.
    StatsPlan plan(compiled);
    plan.phrase_count = static_cast<uint32_t>(compiled.templates.size());
    Texts texts(plan);
    // Words come first: the two steps after it read their ids, lengths and hashes.
    plan_words(store, plan, texts);
    plan_same_texts(store, plan);
    plan_templates(store, plan, texts);
    return plan;
}

}  // namespace talkmill::stats_plan
