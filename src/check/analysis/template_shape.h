// What the analysis reads of the templates: phrases filed by template.
#pragma once

#include <cstdint>
#include <vector>

namespace talkmill {

// Files phrases by template: walk(found) calls found(t, phrase...) for each
// phrase in turn, and is called twice, once to count each template's and
// once to file them. Sets first[t] to where template t's phrases begin (and
// first[template_count] to their end), and calls put(at, phrase...) with the
// place at where each goes, in the order walk found them.
template <typename Walk, typename Put>
void file_by_template(uint32_t template_count, std::vector<uint32_t>& first, Walk&& walk,
                      Put&& put) {
    first.assign(template_count + 1, 0);
    walk([&first](uint32_t t, auto&&...) { ++first[t + 1]; });
    for (uint32_t t = 0; t < template_count; ++t) {
        first[t + 1] += first[t];
    }
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    walk([&next, &put](uint32_t t, auto&&... phrase) { put(next[t]++, phrase...); });
}

}  // namespace talkmill
