// The document's run explained and its phrases found, as the command line writes them.
#include "check/lsp/lsp_explain.h"

#include "check/output/explain_report.h"

namespace talkmill {

Reply explained_run(const LspDocument& document, uint16_t seed) {
    if (!loaded(document)) {
        return refuse(LSP_REQUEST_FAILED, "the document does not load, so no run prints a phrase");
    }
    return answer(explained_json(document.path.c_str(), document.result, document.text, seed));
}

Reply found_phrases(const LspDocument& document, std::string_view text, size_t limit) {
    if (!loaded(document)) {
        return refuse(LSP_REQUEST_FAILED, "the document does not load, so no run prints a phrase");
    }
    return answer(found_json(document.path.c_str(), document.result, document.text, text, limit));
}

}  // namespace talkmill
