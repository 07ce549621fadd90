// The placeholders of a compiled template where they stand in its text, as
// the fixes and their proof both walk them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/analysis/pipeline.h"
#include "generation/template_walk.h"

namespace talkmill {

// A placeholder of a compiled template: where it stands in its text, from
// its [ to past its ] (past the text's end when unclosed).
struct PartAt {
    PartKind kind;
    std::string_view name;
    int16_t class_index;
    size_t begin;
    size_t end;
};

// Calls visit for each placeholder of template phrase, as compiled, in order.
template <typename Visit>
void for_each_part(const CheckResult& result, int16_t phrase, Visit&& visit) {
    if (phrase < 0 || static_cast<size_t>(phrase) >= result.compiled.templates.size()) {
        return;
    }
    const CompiledTemplate& t = result.compiled.templates[static_cast<size_t>(phrase)];
    for (const TemplatePart part : parts_of(result.compiled, t)) {
        const PartKind kind = part_kind(part);
        const std::string_view name = part_name(t, part);
        const size_t begin = part_place(part);
        visit(PartAt{kind, name, kind == PartKind::WORD ? part_class(part) : int16_t{-1}, begin,
                     kind == PartKind::MISSING_BRACKET ? t.text.size() : begin + name.size() + 2});
    }
}

}  // namespace talkmill
