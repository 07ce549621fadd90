// The proof of a set of edits: the edited bytes made, read again record by
// record beside the bytes checked, and checked again.
#include "check/edits/edit_proof.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "check/analysis/finding_kinds.h"
#include "check/analysis/findings.h"
#include "check/analysis/load_trace.h"
#include "check/edits/template_parts.h"
#include "phrase_data/line_reader.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

// Decides whether quick fixes may be applied, answering with an empty string or with the first
// reason against them. Proof sorts the edits by offset, tests them alone, then compares records,
// templates and findings in that order, since each stage leans on what the one before it
// established. Comparing records notes what changed in the edited ones, and comparing templates
// uses those notes to tell placeholders that may change from ones that must not. Records are known
// across the two texts by their ordinal, counted from 0, because class and template indices can
// shift when a line changes kind.
constexpr uint64_t NO_ORDINAL = UINT64_MAX;
// Bytes no edit may write: they end or cut a record, or end the file.
constexpr std::array<char, 4> UNWRITABLE_BYTES = {LINE_FEED, CARRIAGE_RETURN, '\0',
                                                  END_OF_FILE_MARK};
// Built from a pointer and a size because the set holds a zero byte, at which a C string would
// end.
constexpr std::string_view UNWRITABLE = {UNWRITABLE_BYTES.data(), UNWRITABLE_BYTES.size()};

// One edit of the set a proof reads, with the change it belongs to.
struct ProofEdit {
    // Both pointers lead into the caller's QuickFix list, so that list must stay alive and
    // unchanged while the proof runs.
    const TextEdit* edit;
    const EditIntent* intent;
};

// A record that the edits change: where in its bytes the replaced bytes
// stood, and where the replacements stand in the bytes it reads as after.
struct EditedRecord {
    uint64_t ordinal = 0;
    // The entries of before and after pair up by index, one per edit and in ascending order. Both
    // count bytes of the record as read, not bytes of the file. Inserting one byte at 5 gives (5,
    // 5) here and (5, 6) in after; a later edit's after range is shifted by that one byte as well.
    std::vector<std::pair<size_t, size_t>> before;
    std::vector<std::pair<size_t, size_t>> after;
    std::vector<uint64_t>
        class_ordinals;  // the headers of the classes its placeholders are to reach
    // Set when an edit's intent allows the line to become another kind of record, which lifts the
    // kind test in compare_records and the placeholder bounds in compare_template.
    bool kinds_change = false;
};

std::string line_text(uint64_t line) { return "line " + std::to_string(line); }

// The proof's state: the bytes before and after, and what it learns of the
// records the edits change.
class Proof {
  public:
    // Keeps a reference to before, a view of bytes and views of the intents' names, so all of them
    // must outlive the proof.
    Proof(const CheckResult& before, std::string_view bytes, std::vector<ProofEdit> edits)
        : before_(before), bytes_(bytes), edits_(std::move(edits)) {
        // check_edits compares neighbours and compare_records walks the edits with one forward
        // index, so both need them in offset order.
        std::stable_sort(edits_.begin(), edits_.end(), [](const ProofEdit& a, const ProofEdit& b) {
            return a.edit->offset < b.edit->offset;
        });
        for (const ProofEdit& e : edits_) {
            opens_first_class_ = opens_first_class_ || e.intent->opens_first_class;
            // Pairs each name with each class of its intent, holding the class as its header's
            // ordinal in the check before; newly_known can then match it against a class of the
            // check after, whose index may differ.
            for (const std::string& name : e.intent->newly_known) {
                for (const int16_t k : e.intent->classes) {
                    newly_known_.emplace_back(name, class_ordinal(before_, k));
                }
            }
        }
    }

    // Gives the first reason to refuse the edits, or an empty string when they hold. The order
    // matters: check_edits must pass before the edits are applied, compare_records fills edited_
    // for compare_templates, and both later comparisons need after_.
    std::string refusal() {
        if (std::string why = check_edits(); !why.empty()) {
            return why;
        }
        std::vector<TextEdit> sorted;
        sorted.reserve(edits_.size());
        for (const ProofEdit& e : edits_) {
            sorted.push_back(*e.edit);
        }
        after_bytes_ = apply_edits(bytes_, sorted);
        if (std::string why = compare_records(); !why.empty()) {
            return why;
        }
        // Uses the time of the check before, so that a difference in findings comes from the edits
        // and not from the clock. The replay of runs is left out, as nothing here reads it.
        after_ = check_bytes(after_bytes_, {.now = before_.now, .runs = false});
        // Tested before after_'s store, trace and report are used. A file that already had a load
        // fault may keep that same fault, but may not gain, lose or swap one.
        if (check_failed(after_) || after_.load.fault != before_.load.fault) {
            return "the file would no longer load as it does";
        }
        if (std::string why = compare_templates(); !why.empty()) {
            return why;
        }
        return compare_findings();
    }

  private:
    std::string check_edits() const {
        for (size_t i = 0; i < edits_.size(); ++i) {
            const TextEdit& edit = *edits_[i].edit;
            // The bounds test has to precede the substr below, which throws when the offset is
            // past the end. Edits may touch, as 3 to 5 followed by 5 to 6, but two at the same
            // offset are refused even when both only insert, because their order would be
            // ambiguous.
            if (edit.offset + edit.length > bytes_.size() ||
                (i > 0 && edits_[i - 1].edit->offset + edits_[i - 1].edit->length > edit.offset) ||
                (i > 0 && edits_[i - 1].edit->offset == edit.offset)) {
                return "the edits overlap";
            }
            // With no line feed removed or written, the lines keep their numbers, which the later
            // comparisons by line and ordinal depend on.
            if (bytes_.substr(edit.offset, edit.length).find(LINE_FEED) != std::string_view::npos ||
                edit.replacement.find_first_of(UNWRITABLE) != std::string::npos) {
                return "an edit would add or remove a line break, a zero byte or the end mark";
            }
        }
        return {};
    }

    // Reads both files record by record: each record must read as before,
    // or, edited, as its bytes edited.
    std::string compare_records() {
        // Two readers advance in step, one over the old bytes and one over the new. Only the first
        // reports places, since the edits' offsets are those of the old bytes.
        LineReader read_before;
        LineReader read_after;
        ReadEvents place;  // where each record read before stands
        read_before.start(bytes_, &place);
        read_after.start(after_bytes_);
        Record was;
        Record is;
        size_t next = 0;
        std::string expected;
        while (read_before.read(was) == ReadOutcome::RECORD) {
            const uint64_t end = place.offset + place.span;
            // A record without a line feed has no terminator to insert before, so an insertion at
            // its very end belongs to it. For a record that ends in a line feed, the same offset
            // is the start of the next record.
            const bool open = was.bytes.back() != LINE_FEED;
            const size_t first = next;
            // Takes the edits of this record, which are those from first up to next. One that
            // starts before the record or reaches past its end is refused, so the offsets taken
            // relative to place.offset below cannot wrap.
            while (next < edits_.size() && (edits_[next].edit->offset < end ||
                                            (open && edits_[next].edit->offset == end))) {
                if (edits_[next].edit->offset < place.offset ||
                    edits_[next].edit->offset + edits_[next].edit->length > end) {
                    return "an edit on " + line_text(was.line) + " would cross its records";
                }
                ++next;
            }
            // Called for every record, edited or not, and exactly once in reading order, because
            // as_checked moves its indices forward with ordinal_.
            if (!as_checked(was, place)) {
                return line_text(was.line) + " is not as it was checked";
            }
            const std::string_view slice = bytes_.substr(static_cast<size_t>(place.offset),
                                                         static_cast<size_t>(end - place.offset));
            // Views either was.bytes or expected, so expected must not change again until the
            // comparison with the second reader's record is done.
            std::string_view want = was.bytes;
            if (next > first) {
                EditedRecord edited;
                edited.ordinal = ordinal_;
                expected.clear();
                // The end, in the raw slice, of what has been copied or replaced so far. Each turn
                // appends the untouched bytes from there to the edit and then the replacement, and
                // the rest of the slice follows after the loop.
                size_t at = 0;
                for (size_t i = first; i < next; ++i) {
                    const TextEdit& edit = *edits_[i].edit;
                    const auto from = static_cast<size_t>(edit.offset - place.offset);
                    append_as_read(expected, slice.substr(at, from - at));
                    // Places in the file's raw bytes are turned into places in the record as read
                    // by measuring the prefix as read, since the two sizes can differ.
                    const size_t kept = size_as_read(slice.substr(0, from));
                    edited.before.emplace_back(
                        kept, kept + size_as_read(slice.substr(from, edit.length)));
                    const size_t placed = expected.size();
                    append_as_read(expected, edit.replacement);
                    edited.after.emplace_back(placed, expected.size());
                    at = from + edit.length;
                    const EditIntent& intent = *edits_[i].intent;
                    edited.kinds_change = edited.kinds_change || intent.kinds_change;
                    // An index outside the checked classes becomes NO_ORDINAL instead of being
                    // used to read class_places.
                    for (const int16_t k : intent.classes) {
                        edited.class_ordinals.push_back(
                            k >= 0 && k < before_.store->class_count
                                ? before_.trace->class_places[static_cast<size_t>(k)].ordinal
                                : NO_ORDINAL);
                    }
                }
                append_as_read(expected, slice.substr(at));
                // A record of exactly MAX_RECORD_LENGTH bytes still passes. Testing here gives the
                // precise reason, ahead of the general comparison with what the second reader
                // finds.
                if (expected.size() > MAX_RECORD_LENGTH) {
                    return line_text(was.line) + " would be longer than a record's " +
                           std::to_string(MAX_RECORD_LENGTH) + " bytes";
                }
                if (!edited.kinds_change &&
                    record_kind(record_text(expected)) != record_kind(record_text(was.bytes))) {
                    return line_text(was.line) + " would become another kind of line";
                }
                edited_.push_back(std::move(edited));
                want = expected;
            }
            // Only a last record without a line feed can be emptied, because check_edits lets no
            // edit remove a line feed. The second reader would then have no record to pair with
            // this one.
            if (want.empty()) {
                return line_text(was.line) + " would lose its record";
            }
            // Equal bytes are not enough: the line number must agree too, since templates and
            // findings are later matched by place.
            if (read_after.read(is) != ReadOutcome::RECORD || is.bytes != want ||
                is.line != was.line) {
                return line_text(was.line) + " would be read as other records";
            }
            ++ordinal_;
        }
        if (next < edits_.size()) {
            return "an edit lies past the end of what is read";
        }
        // After a load fault the trace may count fewer records than the reader finds, so the
        // totals are compared only for a load without one.
        if (before_.load.fault == LoadFault::NONE && ordinal_ != before_.trace->records) {
            return "the file does not hold the records it was checked with";
        }
        // The second reader must be at the end as well; otherwise the new bytes would hold records
        // with no counterpart in the old ones.
        if (read_after.read(is) != ReadOutcome::END) {
            return "the file would be read as more records";
        }
        return {};
    }

    // Whether the record read, of ordinal ordinal_, stands where the check
    // before placed it and holds the text it stored, when it stored one: the
    // bytes outside the edits are then those that check read.
    bool as_checked(const Record& was, const ReadEvents& place) {
        const LoadTrace& trace = *before_.trace;
        const PhraseStore& store = *before_.store;
        // Answers for one kind of stored record: nothing when the current record is not of that
        // kind, else whether place and text agree. The index only moves forward. With places at
        // ordinals 0 and 5, record 3 moves it to the second place and gives nothing, and record 5
        // is then compared.
        const auto stored = [&](const auto& places, int16_t count, size_t& next,
                                const auto& texts) -> std::optional<bool> {
            while (next < static_cast<size_t>(count) && places[next].ordinal < ordinal_) {
                ++next;
            }
            if (next >= static_cast<size_t>(count) || places[next].ordinal != ordinal_) {
                return std::nullopt;
            }
            const RecordPlace& checked = places[next];
            // The size is compared before the text is cut out, as substr would throw if text_start
            // lay past the end of a shorter record.
            return checked.offset == place.offset && checked.span == place.span &&
                   was.bytes.size() == checked.size &&
                   was.bytes.substr(checked.text_start, checked.text_size) == texts[next];
        };
        std::optional<bool> same =
            stored(trace.class_places, store.class_count, next_class_, store.class_names);
        if (!same) {
            same = stored(trace.phrase_places, store.phrase_count, next_phrase_, store.phrases);
        }
        if (!same) {
            same = stored(trace.word_places, store.word_count, next_word_, store.words);
        }
        // A record stored as neither class, template nor word has no place to compare with, so it
        // counts as unchanged.
        return same.value_or(true);
    }

    // The edits' notes on the record of this ordinal, or null when no edit touches it. The binary
    // search relies on compare_records having added the records in reading order.
    const EditedRecord* edited(uint64_t ordinal) const {
        const auto found = std::lower_bound(
            edited_.begin(), edited_.end(), ordinal,
            [](const EditedRecord& record, uint64_t o) { return record.ordinal < o; });
        return found != edited_.end() && found->ordinal == ordinal ? &*found : nullptr;
    }

    // Names a class by the record its header stands on, which stays the same when an earlier line
    // becomes a header and shifts the class indices. A negative index, for no class, gives
    // NO_ORDINAL.
    static uint64_t class_ordinal(const CheckResult& result, int16_t k) {
        return k < 0 ? NO_ORDINAL : result.trace->class_places[static_cast<size_t>(k)].ordinal;
    }

    // What a placeholder reaches, for the refusal's text.
    static std::string reach_text(const CheckResult& result, const PartAt& part) {
        if (part.kind == PartKind::WORD) {
            return "the class on " +
                   line_text(result.trace->class_lines[static_cast<size_t>(part.class_index)]);
        }
        return part.kind == PartKind::UNKNOWN_CLASS ? "no class" : "no class, unclosed";
    }

    // The parts of template i of result that touch none of the ranges,
    // given in the record's bytes, and those that do.
    static void split_parts(const CheckResult& result, int16_t i,
                            const std::vector<std::pair<size_t, size_t>>* ranges,
                            std::vector<PartAt>& untouched, std::vector<PartAt>& touched) {
        const size_t start = result.trace->phrase_places[static_cast<size_t>(i)].text_start;
        std::vector<std::pair<size_t, size_t>> in_text;  // by where they start
        for (size_t r = 0; ranges != nullptr && r < ranges->size(); ++r) {
            // Moves a range from the record's bytes to the template's text, holding it at 0 where
            // unsigned subtraction would wrap. With the text starting at 4, the range 2 to 6
            // becomes 0 to 2.
            in_text.emplace_back((*ranges)[r].first - std::min((*ranges)[r].first, start),
                                 (*ranges)[r].second - std::min((*ranges)[r].second, start));
        }
        std::sort(in_text.begin(), in_text.end());
        size_t first = 0;  // ranges before it end before the parts still to come
        for_each_part(result, i, [&](const PartAt& part) {
            while (first < in_text.size() && in_text[first].second < part.begin) {
                ++first;
            }
            bool touches = false;
            for (size_t r = first; r < in_text.size() && !touches; ++r) {
                const auto [from, to] = in_text[r];
                // An empty range is an insertion and touches a part only strictly inside it, or at
                // its end when the bracket is missing, where a ] may be added. Other ranges touch
                // when they share a byte. For a part from 5 to 11, an insertion at 5 or 11 leaves
                // it untouched, while one at 6 touches it.
                touches = from == to
                              ? part.begin < from &&
                                    (from < part.end ||
                                     (from == part.end && part.kind == PartKind::MISSING_BRACKET))
                              : from < part.end && to > part.begin;
                if (from > part.end) {
                    break;  // as do those after it
                }
            }
            (touches ? touched : untouched).push_back(part);
        });
    }

    // Whether each range, given in the record's bytes of a template whose
    // text starts at start, lies within one of parts, after its [: before
    // the ] (closing false) or up to it (closing true, as an added ] may be).
    static bool within_parts(const std::vector<std::pair<size_t, size_t>>& ranges, size_t start,
                             const std::vector<PartAt>& parts, bool closing) {
        // A range before the text is refused first, which also keeps the subtractions below from
        // wrapping. No ranges at all count as within.
        return std::all_of(ranges.begin(), ranges.end(), [&](const std::pair<size_t, size_t>& r) {
            return r.first >= start &&
                   std::any_of(parts.begin(), parts.end(), [&](const PartAt& part) {
                       // The last place a range may end. For a closed part from 4 to 9 that is 8,
                       // just before its ]. With closing true it is 9, so that a ] added at 8,
                       // which fills 8 to 9, is accepted.
                       const size_t last = closing || part.kind == PartKind::MISSING_BRACKET
                                               ? part.end
                                               : part.end - 1;
                       return r.first - start > part.begin && r.second - start <= last;
                   });
        });
    }

    // Where byte at of an edited record's bytes stands after the edits.
    static size_t after_place(const EditedRecord& record, size_t at) {
        // Adds up the growth of the edits that end at or before the byte, adding before
        // subtracting so the unsigned sum stays above zero. If 5 to 8 is replaced by four bytes,
        // byte 9 moves to 10 and byte 5 stays. An insertion exactly at the byte pushes it on, so
        // the mapped end of a part takes in a ] added there.
        size_t moved = at;
        for (size_t e = 0; e < record.before.size() && record.before[e].second <= at; ++e) {
            moved = moved + (record.after[e].second - record.after[e].first) -
                    (record.before[e].second - record.before[e].first);
        }
        return moved;
    }

    // Compares kind and class but not the name, which compare_template checks separately.
    bool same_reach(const PartAt& was, const PartAt& is) const {
        return was.kind == is.kind &&
               class_ordinal(before_, was.class_index) == class_ordinal(after_, is.class_index);
    }
    // Allows an untouched placeholder to go from no class to a class when an edit's intent
    // announced that name and header, or when an edit opens the first class and the header reached
    // is the file's first record, ordinal 0.
    bool newly_known(const PartAt& was, const PartAt& is) const {
        const std::pair<std::string_view, uint64_t> reach = {is.name,
                                                             class_ordinal(after_, is.class_index)};
        return was.kind == PartKind::UNKNOWN_CLASS && is.kind == PartKind::WORD &&
               (std::find(newly_known_.begin(), newly_known_.end(), reach) != newly_known_.end() ||
                (opens_first_class_ && reach.second == 0));
    }

    // Compares template i of the check before with template j of the check after, both on the same
    // record. Untouched placeholders must agree one by one; touched ones must reach a class that
    // the edits meant.
    std::string compare_template(int16_t i, int16_t j) const {
        const EditedRecord* record =
            edited(before_.trace->phrase_places[static_cast<size_t>(i)].ordinal);
        std::vector<PartAt> was;
        std::vector<PartAt> was_touched;
        std::vector<PartAt> is;
        std::vector<PartAt> is_touched;
        split_parts(before_, i, record ? &record->before : nullptr, was, was_touched);
        std::vector<std::pair<size_t, size_t>> changed;  // in the record's bytes after
        if (record != nullptr) {
            changed = record->after;
            // What a changed placeholder stood for, such as a name that ran
            // into the next placeholder, is changed as a whole.
            const size_t start = before_.trace->phrase_places[static_cast<size_t>(i)].text_start;
            for (const PartAt& part : was_touched) {
                changed.emplace_back(after_place(*record, start + part.begin),
                                     after_place(*record, start + part.end));
            }
        }
        split_parts(after_, j, record ? &changed : nullptr, is, is_touched);
        const uint64_t line = before_.trace->phrase_lines[static_cast<size_t>(i)];
        // Old ranges must stay before a closing ], while new ones may include it. A line allowed
        // to change kind skips this, as its edit may lie outside the placeholders.
        if (record != nullptr && !record->kinds_change &&
            (!within_parts(record->before,
                           before_.trace->phrase_places[static_cast<size_t>(i)].text_start,
                           was_touched, false) ||
             !within_parts(record->after,
                           after_.trace->phrase_places[static_cast<size_t>(j)].text_start,
                           is_touched, true))) {
            return "an edit on " + line_text(line) +
                   " would change the template's text outside its placeholders";
        }
        // Pairs the untouched placeholders by position up to the longer list, so one that appears
        // or vanishes is refused too, with "nothing" shown for the missing side.
        for (size_t p = 0; p < std::max(was.size(), is.size()); ++p) {
            if (p >= was.size() || p >= is.size() || was[p].name != is[p].name ||
                !(same_reach(was[p], is[p]) || newly_known(was[p], is[p]))) {
                const PartAt& shown = p < is.size() ? is[p] : was[p];
                return bracketed(shown.name) + " on " + line_text(line) + " would reach " +
                       (p < is.size() ? reach_text(after_, is[p]) : "nothing") + " instead of " +
                       (p < was.size() ? reach_text(before_, was[p]) : "nothing");
            }
        }
        // Without an edited record split_parts gets no ranges and puts nothing in is_touched, so
        // record is not null inside this loop.
        for (const PartAt& part : is_touched) {
            if (part.kind != PartKind::WORD ||
                std::find(record->class_ordinals.begin(), record->class_ordinals.end(),
                          class_ordinal(after_, part.class_index)) ==
                    record->class_ordinals.end()) {
                return bracketed(part.name) + " on " + line_text(line) + " would reach " +
                       reach_text(after_, part) + ", not the class meant";
            }
        }
        return {};
    }

    // Templates by the records they stand on: each one's placeholders reach
    // what they reached, but for those the edits change.
    std::string compare_templates() const {
        // Walks both lists of templates as a merge by ordinal. A list that has run out gives
        // NO_ORDINAL, which is larger than any real ordinal, so the other list's templates are
        // taken first.
        const int16_t before_count = before_.store->phrase_count;
        const int16_t after_count = after_.store->phrase_count;
        int16_t i = 0;
        int16_t j = 0;
        while (i < before_count || j < after_count) {
            const uint64_t was = i < before_count
                                     ? before_.trace->phrase_places[static_cast<size_t>(i)].ordinal
                                     : NO_ORDINAL;
            const uint64_t is = j < after_count
                                    ? after_.trace->phrase_places[static_cast<size_t>(j)].ordinal
                                    : NO_ORDINAL;
            if (was != is) {
                // A record that became a template or stopped being one.
                const EditedRecord* record = edited(std::min(was, is));
                // Only the list with the smaller ordinal advances. With templates at 3, 5 and 8
                // before and 3 and 8 after, record 5 must be an edited one whose kind may change;
                // then 8 meets 8.
                if (record == nullptr || !record->kinds_change) {
                    return "the templates would change";
                }
                (was < is ? i : j) += 1;
                continue;
            }
            if (std::string why = compare_template(i, j); !why.empty()) {
                return why;
            }
            ++i;
            ++j;
        }
        return {};
    }

    // What identifies a finding across an edit: its line and kind, and the
    // name of a template's fault.
    using FindingKey = std::tuple<uint64_t, FindingKind, Severity, std::string>;

    // Severity is part of the key, so a warning that turns into an error counts as new. A kind's
    // matched_as lets related kinds stand for one another, and the name counts only for kinds
    // whose row asks for it.
    static FindingKey key_of(const Finding& finding) {
        const FindingKindRow& row = finding_kind_row(finding.kind);
        if (row.summed) {
            return {0, finding.kind, finding.severity, ""};  // only counted
        }
        return {finding.line, row.matched_as, finding.severity, row.by_name ? finding.name : ""};
    }

    // Counts the old findings by key and lets each new one use up one of them. Findings may
    // disappear, but two before and three after with the same key means the third is refused.
    std::string compare_findings() const {
        std::map<FindingKey, size_t> found;
        for (const Finding& finding : before_.report->findings) {
            ++found[key_of(finding)];
        }
        for (const Finding& finding : after_.report->findings) {
            const auto known = found.find(key_of(finding));
            if (known == found.end() || known->second == 0) {
                return "it would add the " +
                       std::string(finding.severity == Severity::ERROR ? "error" : "warning") +
                       " on " + line_text(finding.line) + ": " + finding.text;
            }
            --known->second;
        }
        return {};
    }

    const CheckResult& before_;
    std::string_view bytes_;
    std::vector<ProofEdit> edits_;
    std::string after_bytes_;
    CheckResult after_;
    std::vector<EditedRecord> edited_;  // by ordinal
    std::vector<std::pair<std::string_view, uint64_t>>
        newly_known_;  // names, the headers they reach
    bool opens_first_class_ = false;
    // The ordinal of the record compare_records is at, and after its loop the number of records
    // read.
    uint64_t ordinal_ = 0;
    size_t next_class_ = 0;  // as_checked's places of the check before, in ordinal order
    size_t next_phrase_ = 0;
    size_t next_word_ = 0;
};

// Gives each edit the intent of the change it came from, so edits of different changes can be
// sorted together without losing what each was meant to do.
std::vector<ProofEdit> proof_edits(const std::vector<QuickFix>& changes) {
    std::vector<ProofEdit> edits;
    for (const QuickFix& change : changes) {
        for (const TextEdit& edit : change.edits) {
            edits.push_back({&edit, &change.intent});
        }
    }
    return edits;
}

}  // namespace

std::string edit_refusal(const CheckResult& before, std::string_view bytes,
                         const std::vector<QuickFix>& changes) {
    // The proof dereferences report, store and trace freely, so a check that lacks one of them,
    // such as one made without findings, is turned away here.
    if (check_failed(before) || !before.report || !before.store || !before.trace) {
        return "the file could not be checked";
    }
    return Proof(before, bytes, proof_edits(changes)).refusal();
}

}  // namespace talkmill
