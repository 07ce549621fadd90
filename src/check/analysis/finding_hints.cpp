// The hints of the findings: how close a class name is to another (letter
// case, blanks, an edit distance), the name probably meant, and what blanks
// did to a name or a word.
#include "check/analysis/finding_hints.h"

#include <algorithm>
#include <vector>

#include "check/analysis/findings.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// Blanks inside a name still count; only those at the ends are dropped. The sizes are compared
// first because std::equal reads as many characters of b as a has.
bool same_but_case_and_blanks(std::string_view a, std::string_view b) {
    a = trimmed(a);
    b = trimmed(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// The edit distance of a and b when it is at most MAX_HINT_DISTANCE; more otherwise.
size_t bounded_distance(std::string_view a, std::string_view b) {
    constexpr size_t TOO_FAR = MAX_HINT_DISTANCE + 1;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > MAX_HINT_DISTANCE) {
        return TOO_FAR;
    }
    // Two rows of the edit table are enough: previous holds the distances for the first i - 1
    // characters of a, capped at TOO_FAR.
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = std::min(j, TOO_FAR);
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // Cells more than TOO_FAR columns off the diagonal are skipped, since reaching them takes
        // more insertions or deletions than the limit allows.
        const size_t low = i > TOO_FAR ? i - TOO_FAR : 1;
        const size_t high = std::min(b.size(), i + TOO_FAR);
        current[low - 1] = low == 1 ? std::min(i, TOO_FAR) : TOO_FAR;
        size_t best = current[low - 1];
        for (size_t j = low; j <= high; ++j) {
            const size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1, TOO_FAR});
            best = std::min(best, current[j]);
        }
        // The next row reads one column further right, so that cell must hold TOO_FAR and not a
        // value left from two rows before.
        if (high < b.size()) {
            current[high + 1] = TOO_FAR;
        }
        // The least value of a row never falls in later rows, so the answer is already too far.
        if (best >= TOO_FAR) {
            return TOO_FAR;
        }
        std::swap(previous, current);
    }
    // The last swap put the finished row in previous; for an empty a it is still the starting row.
    return previous[b.size()];
}

}  // namespace

size_t indented_mark(std::string_view word) {
    const size_t start = word.find_first_not_of(BLANKS);
    // A mark at 0 has no blanks before it, and npos means a word that is empty or all blanks.
    if (start == 0 || start == std::string_view::npos ||
        std::find(MARKS.begin(), MARKS.end(), word[start]) == MARKS.end()) {
        return std::string_view::npos;
    }
    return start;
}

BlankEnds blank_ends(std::string_view name) {
    const bool leading = !name.empty() && BLANKS.find(name.front()) != std::string_view::npos;
    const bool trailing = !name.empty() && BLANKS.find(name.back()) != std::string_view::npos;
    // A name that is one single blank counts as blank at both ends.
    if (leading && trailing) {
        return {"begins and ends with a blank", "remove the blanks"};
    }
    if (leading || trailing) {
        return {leading ? "begins with a blank" : "ends in a blank", "remove the blank"};
    }
    return {};
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What a missing ]'s error adds when its name up to a punctuation mark is a class's.
std::string punctuation_hint(std::string_view name, std::string_view candidate) {
    // The candidate must be a proper prefix of name, since the character right after it is quoted:
    // "animal, and" with candidate "animal" quotes the ','.
    return "; the name up to the '" + std::string(1, name[candidate.size()]) + "' is class " +
           bracketed(candidate) + ": add ] after " + PLACEHOLDER_OPEN + std::string(candidate);
}

const char* blank_ends_text(std::string_view name) { return blank_ends(name).what; }

std::string_view trimmed(std::string_view s) {
    const size_t start = s.find_first_not_of(BLANKS);
    if (start == std::string_view::npos) {
        return {};
    }
    return s.substr(start, s.find_last_not_of(BLANKS) - start + 1);
}

std::string did_you_mean_text(std::string_view hint) {
    return "; did you mean " + bracketed(hint) + "?";
}

size_t hint_rank(std::string_view name, std::string_view candidate) {
    // Names that differ only in case or end blanks rank 0, ahead of any real edit. "ab" and "cd"
    // differ in both letters, so they are rejected.
    const size_t rank =
        same_but_case_and_blanks(name, candidate) ? 0 : bounded_distance(name, candidate);
    // Short names a letter or two apart are not alike.
    return rank >= std::max(name.size(), candidate.size()) ? MAX_HINT_DISTANCE + 1 : rank;
}

std::string_view suggest_class(const PhraseStore& store, std::string_view name) {
    std::string_view best;
    size_t best_rank = MAX_HINT_DISTANCE + 1;
    for (int16_t k = 0; k < store.class_count && best_rank > 0; ++k) {
        const std::string_view candidate = store.class_names[k];
        const size_t rank = hint_rank(name, candidate);
        // The strict comparison keeps the earliest class on a tie, and best stays empty when no
        // class is within the limit.
        if (rank < best_rank) {
            best_rank = rank;
            best = candidate;
        }
    }
    return best;
}

}  // namespace talkmill
