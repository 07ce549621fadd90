// Walks a template once, writing its literal bytes and drawn words as it goes.
#include "generation/expansion.h"

#include "driver/run_end.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

bool write_bytes(std::string_view bytes, FILE* out) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

ExpansionResult expand_phrase(const PhraseStore& store, RandomSource& source, FILE* out) {
    ExpansionResult result;
    if (std::fputc('\n', out) == EOF) {
        result.fault = ExpansionFault::WRITE_FAILED;
        return result;
    }
    result.phrase = random_index(source, store.phrase_count);
    if (result.phrase >= store.phrase_count) {
        return result;  // no templates: the phrase is its newline alone
    }
    std::string_view rest = store.phrases[result.phrase];
    while (!rest.empty() && result.fault == ExpansionFault::NONE) {
        const TemplatePiece piece = next_piece(rest);
        switch (piece.kind) {
            case PieceKind::LITERAL:
                if (!write_bytes(piece.text, out)) {
                    result.fault = ExpansionFault::WRITE_FAILED;
                }
                break;
            case PieceKind::UNCLOSED:
                result.fault = ExpansionFault::MISSING_BRACKET;
                break;
            case PieceKind::PLACEHOLDER: {
                const auto window = find_class(store, piece.text);
                if (!window) {
                    result.fault = ExpansionFault::UNKNOWN_CLASS;
                    result.name = piece.text;
                    break;
                }
                const int16_t count = store.class_word_counts[window->index];
                const int16_t j = random_index(source, count);
                if (j < count && !write_bytes(store.words[window->start + j], out)) {
                    result.fault = ExpansionFault::WRITE_FAILED;
                }
                break;
            }
        }
    }
    if (result.fault == ExpansionFault::NONE && std::ferror(out) != 0) {
        result.fault = ExpansionFault::WRITE_FAILED;
    }
    return result;
}

void expand_random_phrase(const PhraseStore& store, RandomSource& source, FILE* out) {
    const ExpansionResult result = expand_phrase(store, source, out);
    if (result.fault == ExpansionFault::NONE) {
        return;
    }
    const std::string_view phrase = store.phrases[result.phrase];
    switch (result.fault) {
        case ExpansionFault::NONE:
            return;
        case ExpansionFault::MISSING_BRACKET:
            fail_run("ERROR: missing ] in phrase %d\n(%.*s)", result.phrase,
                     static_cast<int>(phrase.size()), phrase.data());
        case ExpansionFault::UNKNOWN_CLASS:
            fail_run("\nERROR: Unknown class [%.*s] in phrase [%.*s]\n",
                     static_cast<int>(result.name.size()), result.name.data(),
                     static_cast<int>(phrase.size()), phrase.data());
        case ExpansionFault::WRITE_FAILED:
            fail_output();
    }
}

}  // namespace talkmill
