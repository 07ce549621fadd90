// Walks a template once, writing its literal bytes and drawn words as it goes.
#include "generation/expansion.h"

#include "generation/compiled_template.h"
#include "generation/template_walk.h"

namespace talkmill {

// Puts the newline out first, then draws a template and cuts it piece by piece from the front of
// rest, writing each piece before looking at the next. Text ahead of a fault is therefore already
// in out when the fault is returned. Each placeholder of a known class advances source once, in
// template order, and the next phrase continues from there.
ExpansionResult expand_phrase(const PhraseStore& store, RandomSource& source, OutputSink& out) {
    ExpansionResult result;
    if (!put_bytes(out, PHRASE_START)) {
        result.fault = ExpansionFault::WRITE_FAILED;
        return result;
    }
    result.phrase = random_index(source, store.phrase_count);
    // A count of 0 gives index 0, so an empty store stops here, with its draw already taken.
    if (result.phrase >= store.phrase_count) {
        return result;  // no templates: the phrase is its newline alone
    }
    std::string_view rest = store.phrases[result.phrase];
    while (!rest.empty()) {
        const TemplatePiece piece = next_piece(rest);
        if (piece.kind == PieceKind::UNCLOSED) {
            result.fault = ExpansionFault::MISSING_BRACKET;
            return result;
        }
        std::string_view bytes = piece.text;
        if (piece.kind == PieceKind::PLACEHOLDER) {
            const auto window = find_class(store, piece.text);
            if (!window) {
                result.fault = ExpansionFault::UNKNOWN_CLASS;
                result.name = piece.text;
                return result;
            }
            // Steps the state even when the class holds no words, so later draws keep their place
            // in the sequence.
            const uint32_t word =
                draw_word(source.state, static_cast<uint32_t>(window->start),
                          static_cast<uint32_t>(store.class_word_counts[window->index]));
            bytes = word != NO_WORD ? store.words[word] : "";
        }
        if (!put_bytes(out, bytes)) {
            result.fault = ExpansionFault::WRITE_FAILED;
            return result;
        }
    }
    return result;
}

}  // namespace talkmill
