// The message table and the composing of a message from it.
#include "driver/messages.h"

#include <algorithm>
#include <limits>

#include "driver/data_file.h"
#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// A message: what stands before "ERROR: ", its text, and what follows it.
// In the text, %d is the fill's number and each %s the next of its texts.
struct MessageForm {
    std::string_view lead;
    std::string_view text;
    std::string_view tail;
};

constexpr std::string_view ERROR_MARK = "ERROR: ";

// Rows are looked up by the enumerator's value, so they must stand in the order of Message.
constexpr MessageForm MESSAGES[] = {
    {"", "Unable to open %s", "\n"},                    // OPEN_FAILED: the data file's name
    {"", "Unable to read %s", "\n"},                    // READ_FAILED: the data file's name
    {"", "Too many classes", "\n"},                     // TOO_MANY_CLASSES
    {"", "Out of memory reading class %d", "\n"},       // CLASS_OUT_OF_MEMORY
    {"", "Out of memory reading phrase %d", "\n"},      // PHRASE_OUT_OF_MEMORY
    {"", "Too many phrases", "\n"},                     // TOO_MANY_PHRASES
    {"", "Out of memory reading word %d", "\n"},        // WORD_OUT_OF_MEMORY
    {"", "Too many words", "\n"},                       // TOO_MANY_WORDS
    {"", "missing ] in phrase %d\n(%s)", ""},           // MISSING_BRACKET: the template
    {"\n", "Unknown class [%s] in phrase [%s]", "\n"},  // UNKNOWN_CLASS: name, template
    {"", "Unable to write standard output", "\n"},      // WRITE_FAILED
};

// Catches a row missing or added at the end, but only the count is checked: two swapped rows would
// still compile.
static_assert(std::size(MESSAGES) == static_cast<size_t>(Message::WRITE_FAILED) + 1);
// UNKNOWN_CLASS takes two texts; its fixed characters, with lead, mark and tail, come to 38, which
// the 64 covers.
static_assert(MESSAGE_BUFFER_SIZE > 2 * MAX_RECORD_LENGTH + 64);

// A message being composed into out; what does not fit is cut off.
struct Composed {
    std::span<char> out;
    // Never exceeds out.size(), which keeps the subtraction in add from wrapping.
    size_t size = 0;
};

void add(Composed& composed, std::string_view bytes) {
    // Once a piece has been cut the buffer is full, so later pieces add nothing and the result is
    // always a prefix of the whole message.
    const size_t count = std::min(bytes.size(), composed.out.size() - composed.size);
    std::copy_n(bytes.data(), count, composed.out.data() + composed.size);
    composed.size += count;
}

void add_number(Composed& composed, int number) {
    constexpr unsigned DECIMAL = 10;
    // digits10 is one less than the digits the largest int can need, so the 2 makes room for that
    // digit and a minus sign.
    std::array<char, std::numeric_limits<int>::digits10 + 2> digits{};
    size_t start = digits.size();
    // Negating as unsigned also works for the lowest int, whose magnitude does not fit in an int.
    unsigned magnitude =
        number < 0 ? 0U - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    // Digits are filled in from the right, 42 storing '2' and then '4'. The body runs at least
    // once so that 0 gives "0".
    do {
        digits[--start] = static_cast<char>('0' + magnitude % DECIMAL);
        magnitude /= DECIMAL;
    } while (magnitude != 0);
    if (number < 0) {
        digits[--start] = '-';
    }
    add(composed, std::string_view(digits.data() + start, digits.size() - start));
}

// Adds a message text with its %d and %s filled in.
void add_text(Composed& composed, std::string_view text, const MessageFill& fill) {
    bool first_text = true;
    // Only the table's text is searched for marks; a filled-in phrase goes straight to the output,
    // so a '%' inside it is copied as it is.
    for (size_t mark = text.find('%'); mark != std::string_view::npos; mark = text.find('%')) {
        add(composed, text.substr(0, mark));
        // Each '%' in the table must have a letter after it. Any letter but 'd' takes a text, and
        // a third %s would repeat the second text.
        if (text[mark + 1] == 'd') {
            add_number(composed, fill.number);
        } else {
            add(composed, first_text ? fill.first : fill.second);
            first_text = false;
        }
        text.remove_prefix(mark + 2);
    }
    add(composed, text);
}

const MessageForm& form_of(Message message) { return MESSAGES[static_cast<size_t>(message)]; }

}  // namespace

// Returns the number of bytes written to out, at most out.size(). No terminating zero is added, so
// callers must use the count.
size_t compose_message(Message message, const MessageFill& fill, std::span<char> out) {
    const MessageForm& form = form_of(message);
    Composed composed{out};
    add(composed, form.lead);
    add(composed, ERROR_MARK);
    add_text(composed, form.text, fill);
    add(composed, form.tail);
    return composed.size;
}

// Leaves out the lead, "ERROR: " and the tail, giving just the filled-in text under the same
// cutting rule.
size_t compose_message_text(Message message, const MessageFill& fill, std::span<char> out) {
    Composed composed{out};
    add_text(composed, form_of(message).text, fill);
    return composed.size;
}

Message load_message(const LoadResult& result, MessageFill& fill) {
    // Set once for all faults: the index serves the texts with %d and the file name serves
    // READ_FAILED's %s. A text without a mark ignores both.
    fill = {result.index, DATA_FILE_NAME, {}};
    switch (result.fault) {
        case LoadFault::TOO_MANY_CLASSES:
            return Message::TOO_MANY_CLASSES;
        case LoadFault::CLASS_OUT_OF_MEMORY:
            return Message::CLASS_OUT_OF_MEMORY;
        case LoadFault::PHRASE_OUT_OF_MEMORY:
            return Message::PHRASE_OUT_OF_MEMORY;
        case LoadFault::TOO_MANY_PHRASES:
            return Message::TOO_MANY_PHRASES;
        case LoadFault::WORD_OUT_OF_MEMORY:
            return Message::WORD_OUT_OF_MEMORY;
        case LoadFault::TOO_MANY_WORDS:
            return Message::TOO_MANY_WORDS;
        // NONE comes out as READ_FAILED too, so the result means something only after a load that
        // failed.
        case LoadFault::NONE:
        case LoadFault::READ_ERROR:
            break;
    }
    return Message::READ_FAILED;
}

Message expansion_message(const ExpansionResult& result, const PhraseStore& store,
                          MessageFill& fill) {
    // An index outside the store gives an empty phrase instead of reading past phrase_count.
    const std::string_view phrase =
        result.phrase < store.phrase_count ? store.phrases[result.phrase] : std::string_view{};
    switch (result.fault) {
        case ExpansionFault::MISSING_BRACKET:
            fill = {result.phrase, phrase, {}};
            return Message::MISSING_BRACKET;
        case ExpansionFault::UNKNOWN_CLASS:
            // The order matters: the text names the class first and the phrase second, and
            // add_text hands out the texts in that order.
            fill = {result.phrase, result.name, phrase};
            return Message::UNKNOWN_CLASS;
        case ExpansionFault::NONE:
        case ExpansionFault::WRITE_FAILED:
            break;
    }
    // WRITE_FAILED has no marks to fill, so an empty fill is enough. NONE ends here as well, so
    // call this only after a fault.
    fill = {};
    return Message::WRITE_FAILED;
}

}  // namespace talkmill
