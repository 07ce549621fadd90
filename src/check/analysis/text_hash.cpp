// The prime hash's base, drawn when first needed: many listings hash nothing.
#include "check/analysis/text_hash.h"

#include <random>

namespace talkmill {

namespace prime_hash_detail {

const std::array<uint64_t, 5>& base_powers() {
    static const std::array<uint64_t, 5> powers = [] {
        std::random_device device;
        std::uniform_int_distribution<uint64_t> draw(uint64_t{1} << 32, PRIME - 1);
        std::array<uint64_t, 5> drawn{};
        drawn[0] = 1;
        for (size_t i = 1; i < drawn.size(); ++i) {
            // Only the first turn draws the base; the later ones multiply by it, giving the powers
            // 0 to 4.
            drawn[i] = times_mod(drawn[i - 1], i == 1 ? draw(device) : drawn[1]);
        }
        return drawn;
    }();
    return powers;
}

}  // namespace prime_hash_detail

PrimeHash prime_hash(std::string_view text) {
    using namespace prime_hash_detail;
    const std::array<uint64_t, 5>& b = base_powers();
    const auto byte = [&text](size_t i) {
        return static_cast<Wide>(static_cast<unsigned char>(text[i]));
    };
    PrimeHash result;
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        // Four steps of the byte-wise hash at once: the block carries the powers 3 to 0, and the
        // hash so far moves up by the fourth. The sum fits Wide, as the product is below 2^122 and
        // the block below 2^72.
        const Wide block = byte(i) * b[3] + byte(i + 1) * b[2] + byte(i + 2) * b[1] + byte(i + 3);
        result.hash = reduced(static_cast<Wide>(result.hash) * b[4] + block);
        result.power = times_mod(result.power, b[4]);
    }
    // The last one to three bytes go singly: a text of 6 bytes takes one block and two turns here.
    for (; i < text.size(); ++i) {
        result.hash = reduced(static_cast<Wide>(result.hash) * b[1] + byte(i));
        result.power = times_mod(result.power, b[1]);
    }
    result.length = text.size();
    return result;
}

}  // namespace talkmill
