// The phrase listings as lines of text or as a JSON document of the kind
// --format=json writes, one file in it.
#include "check/output/phrases_report.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/explain.h"
#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/output/json_report.h"
#include "check/output/report.h"

namespace talkmill {

namespace {

using nlohmann::json;

// The length is passed explicitly because a string_view need not end in a zero byte. No result is
// returned: a failed write shows only in the stream's error flag.
void write_line_end(std::string_view text, FILE* out) {
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

// Appends number and a tab to line, as a listing's lines lead with them.
void put_field(uint32_t number, std::string& line) {
    // digits10 is 9 for uint32_t, so the buffer has 10 characters, just enough for 4294967295.
    // That is why the error code of to_chars is not looked at.
    std::array<char, std::numeric_limits<uint32_t>::digits10 + 1> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    line.append(digits.data(), static_cast<size_t>(end - digits.data()));
    line += '\t';
}

// What cuts each template's phrases short, worked out once a template.
class CutShort {
  public:
    // Keeps a reference to result, which must outlive this object, and starts with one unset entry
    // for each compiled template.
    explicit CutShort(const CheckResult& result)
        : result_(result), texts_(result.compiled.templates.size()) {}
    // Empty for a template whose phrases are whole.
    const std::string& of(int16_t index) {
        // index must be that of a compiled template: a negative one would turn into a huge size_t
        // and read outside texts_.
        std::optional<std::string>& text = texts_[static_cast<size_t>(index)];
        // Unset means not worked out yet, while an empty string means worked out and whole, so
        // whole templates are not asked about again either.
        if (!text) {
            text = cut_short_text(result_, index);
        }
        // The reference stays good for the object's life, since texts_ is not resized after
        // construction.
        return *text;
    }

  private:
    const CheckResult& result_;
    std::vector<std::optional<std::string>> texts_;
};

// Writes a listing's line of fields and text, and what cut it short if
// anything did, made in line, in one write: such lines come by the thousand.
void write_listed(std::initializer_list<uint32_t> fields, std::string_view text,
                  std::string_view cut, std::string& line, FILE* out) {
    // The caller passes the same string for each line, so its storage can be reused instead of
    // allocated anew.
    line.clear();
    for (const uint32_t field : fields) {
        put_field(field, line);
    }
    line += text;
    // The third column exists only when there is a reason to show. Fields 3 and 17 with text Hi
    // and no cut give 3, tab, 17, tab, Hi.
    if (!cut.empty()) {
        line += '\t';
        line += CUT_SHORT_MARK;
        line += cut;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
}

// Texts go through put_text because dump() throws on a string that is not valid UTF-8, and a
// phrase may hold any bytes. The phrase's index must be valid in the trace's phrase_lines.
json sampled_json(const CheckResult& result, const SampledPhrase& phrase, const std::string& cut) {
    json entry;
    entry["seed"] = phrase.seed;
    entry["time"] = seed_time_text(result.now, phrase.seed);
    entry["phrase"] = phrase.index;
    entry["line"] = result.trace->phrase_lines[static_cast<size_t>(phrase.index)];
    put_text(entry, "text", phrase.text);
    if (!cut.empty()) {
        put_text(entry, "cut_short", cut);
    }
    return entry;
}

void write_text(std::string_view text, FILE* out) { std::fwrite(text.data(), 1, text.size(), out); }

// A sample as a JSON document, written a phrase at a time as its dump would
// be; or as lines. Its phrases come from each(take), which stops when take
// returns false: when out fails.
template <typename Each>
void write_sample(const CheckResult& result, const char* name, bool as_json, Each&& each,
                  FILE* out) {
    // Shared by both forms below; a template's text is worked out when its first sampled phrase
    // arrives.
    CutShort cut(result);
    if (!as_json) {
        std::string line;
        each([&](const SampledPhrase& phrase) {
            write_listed({phrase.seed}, phrase.text, cut.of(phrase.index), line, out);
            // The error flag stays set once a write fails, so the walk stops here and the caller's
            // flush_output still sees the failure.
            return std::ferror(out) == 0;
        });
        return;
    }
    json file;
    // The json type keeps its keys sorted, so file, and file_base64 if put_text adds it, come
    // before sample in the dump.
    put_text(file, "file", name);
    file["sample"] = json::array();  // the last key, so that its items end the dump
    // For the name a this is {"file":"a","sample":[]}. Cutting off the last two characters leaves
    // the array open for the items, and the same two are written after them.
    const std::string empty = file.dump();
    constexpr std::string_view AFTER_ITEMS = "]}";
    write_text(json_document_head(), out);
    write_text(std::string_view(empty).substr(0, empty.size() - AFTER_ITEMS.size()), out);
    bool first = true;
    each([&](const SampledPhrase& phrase) {
        // The comma goes before an item rather than after it, so the last one needs no special
        // case when each stops early or yields nothing.
        write_text(first ? "" : ",", out);
        write_text(sampled_json(result, phrase, cut.of(phrase.index)).dump(), out);
        first = false;
        return std::ferror(out) == 0;
    });
    write_text(AFTER_ITEMS, out);
    write_text(json_document_tail(), out);
}

// Unlike write_sample, this holds the whole dump in memory, so it suits an object that is already
// built.
void write_document(const json& file, FILE* out) {
    const std::string text = json_document_head() + file.dump() + json_document_tail();
    std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

json phrases_json(const char* name, const CheckResult& result, const TemplatePhrases& phrases) {
    json out;
    put_text(out, "file", name);
    out["line"] = result.trace->phrase_lines[static_cast<size_t>(phrases.index)];
    out["phrase"] = phrases.index;
    put_text(out, "template", result.store->phrases[phrases.index]);
    // The key is left out when the template's phrases are whole, so its presence alone tells a
    // reader that they are cut.
    if (const std::string cut = cut_short_text(result, phrases.index); !cut.empty()) {
        put_text(out, "cut_short", cut);  // each phrase it prints
    }
    out["prints"] = phrases.prints;
    out["distinct"] = phrases.distinct;
    json listed = json::array();
    // The list can be shorter than distinct, which counts the unlisted phrases too; a reader
    // compares the two to notice it.
    for (const PrintedPhrase& phrase : phrases.listed) {
        json entry;
        entry["count"] = phrase.count;
        entry["seed"] = phrase.seed;
        entry["time"] = seed_time_text(result.now, phrase.seed);
        put_text(entry, "text", phrase.text);
        listed.push_back(std::move(entry));
    }
    out["phrases"] = std::move(listed);
    return out;
}

int write_phrases(const CheckResult& result, const char* name, const char* shown,
                  const PhrasesAsked& asked, FILE* out, FILE* err) {
    // Tested before anything else, so out stays empty. The status is EXIT_FINDINGS because the
    // fault lies in the checked file, not in the checker's own work.
    if (result.load.fault != LoadFault::NONE) {
        std::fprintf(err,
                     "talkmill-check: %s does not load, so no run prints a phrase; "
                     "talkmill-check %s says why\n",
                     shown, name);
        return EXIT_FINDINGS;
    }
    // Tested before the plain count below, whose test a nonzero SAMPLE_ALL would pass as well.
    if (asked.sample == SAMPLE_ALL) {
        const AllPhrases all = all_phrases(result);
        // Known before the first write, so a refused listing leaves out empty. The shift by 20
        // turns bytes into MiB.
        if (all.too_many) {
            std::fprintf(err,
                         "talkmill-check: %s: its runs print more distinct phrases than "
                         "--sample=all lists (%zu, of %zu MiB in all); --sample=N lists N of "
                         "them\n",
                         shown, ALL_PHRASES_MOST, ALL_PHRASE_BYTES_MOST >> 20);
            return EXIT_TROUBLE;
        }
        // Gives the finished list the each(take) form that write_sample expects, including its
        // early stop when take returns false.
        write_sample(
            result, shown, asked.json,
            [&](const auto& take) {
                for (const SampledPhrase& phrase : all.phrases) {
                    if (!take(phrase)) {
                        return;
                    }
                }
            },
            out);
        // Buffered bytes may fail to be written only at the flush, so the exit status has to wait
        // for it.
        return flush_output(out, err) ? EXIT_CLEAN : EXIT_TROUBLE;
    }
    if (asked.sample > 0) {
        write_sample(
            result, shown, asked.json,
            [&](const auto& take) { each_sampled_phrase(result, asked.sample, take); }, out);
        return flush_output(out, err) ? EXIT_CLEAN : EXIT_TROUBLE;
    }
    // Reached only when sample is 0, the one case in which asked.line is used.
    const LineTemplate found = template_on_line(result, asked.line);
    // A negative index means that no template was found, and what holds the reason.
    if (found.index < 0) {
        std::fprintf(err, "talkmill-check: %s: ", shown);
        write_line_end(found.what, err);
        return EXIT_TROUBLE;
    }
    TemplatePhrases phrases;
    size_t listed = 0;
    if (asked.json) {
        phrases = template_phrases(result, found.index);
        listed = phrases.listed.size();
        write_document(phrases_json(shown, result, phrases), out);
    } else {
        // Written as each is made: a template's phrases can take 64 MiB.
        std::string line;
        // Only one template is listed, so its text is worked out once here and no CutShort is
        // needed.
        const std::string cut = cut_short_text(result, found.index);
        phrases = each_template_phrase(
            result, found.index,
            [&](const PrintedPhrase& phrase) {
                write_listed({phrase.count, phrase.seed}, phrase.text, cut, line, out);
                return std::ferror(out) == 0;
            },
            listed);
    }
    // Flushed before the note, so that the note follows the listing where both streams go to one
    // terminal, and is not written for a listing that failed.
    if (!flush_output(out, err)) {
        return EXIT_TROUBLE;
    }
    std::fprintf(err, "%s:%llu: note: phrase %d prints %u distinct phrase%s in %u print%s", shown,
                 static_cast<unsigned long long>(asked.line), found.index, phrases.distinct,
                 phrases.distinct == 1 ? "" : "s", phrases.prints, phrases.prints == 1 ? "" : "s");
    // The newline is held back until after this, so the remark joins the same line.
    if (listed < phrases.distinct) {
        std::fprintf(err, "; the %zu most printed are listed", listed);
    }
    std::fputc('\n', err);
    return EXIT_CLEAN;
}

}  // namespace talkmill
