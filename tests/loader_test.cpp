// The loader: kinds of record, the store they build, capacities and faults.
#include "phrase_data/loader.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "driver/messages.h"
#include "memory_short.h"
#include "phrase_data/line_reader.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::dump;
using test::load_text;
using test::repeat;
using test::TextFile;

// How the file's bytes reach the loader.
enum class Feed : uint8_t {
    FILE,    // a regular file: read whole when small, in blocks when large
    PIPE,    // a pipe that a thread writes into
    MEMORY,  // the bytes themselves
};

// FILE comes first because EveryFeedBuildsTheSameStoreAcrossBlocks keeps the listing of that feed
// and compares the later ones with it.
const Feed FEEDS[] = {Feed::FILE, Feed::PIPE, Feed::MEMORY};

const char* feed_name(Feed feed) {
    switch (feed) {
        case Feed::FILE:
            return "file";
        case Feed::PIPE:
            return "pipe";
        case Feed::MEMORY:
            return "memory";
    }
    return "";
}

// Loads bytes into store by way of one feed and returns the loader's result unchanged, so callers
// can expect faults too. The FILE and MEMORY cases return from inside the switch; PIPE breaks out
// of it to the code below, which needs a second thread.
LoadResult load_via(Feed feed, PhraseStore& store, const std::string& bytes) {
    switch (feed) {
        case Feed::FILE: {
            TextFile file(bytes);
            return load_store(store, file.get());
        }
        case Feed::MEMORY:
            return load_store(store, std::string_view(bytes));
        case Feed::PIPE:
            break;
    }
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // A pipe holds a limited number of bytes, and a write beyond that blocks until someone reads.
    // Writing on this thread before calling the loader would therefore hang on a large file.
    std::thread writer([&] {
        EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The loader sees the end of the file once the write end is closed; without this its last
        // read would wait for ever.
        close(ends[1]);
    });
    const LoadResult result = load_store(store, ends[0]);
    char rest[4096];
    // This must come before the join and before closing the read end. After a fault such as
    // TOO_MANY_WORDS the writer may still be blocked in write(), and closing the read end under it
    // would raise SIGPIPE. read() returns 0 once the pipe is empty and the writer has closed its
    // end.
    while (read(ends[0], rest, sizeof rest) > 0) {
        // a loader that stopped early leaves the rest for the writer to finish
    }
    writer.join();
    close(ends[0]);
    return result;
}

// The templates stand before the classes they name, so loading cannot depend on that order. The
// blank line after "heron" is a record too: it gives animal a third, empty word, which makes 3 + 2
// + 1 = 6 words in all.
const std::string SAMPLE =
    "; sample data file\n"
    "?The [animal] [verb] near the [place].\n"
    "?Every [place] needs an [animal].\n"
    "*animal\n"
    "otter\n"
    "heron\n"
    "\n"
    "*verb\n"
    "sleeps\n"
    "waits\n"
    "*place\n"
    "harbour\n";

// What dump() gives for SAMPLE. The lone tab after "heron" is the empty word made by the blank
// line.
const std::string SAMPLE_LISTING =
    "\n\nTALKMILL!\n\n"
    "Debug data\n"
    "Number of classes:\t3\n"
    "Number of phrases:\t2\n"
    "\nClasses:\n"
    "Class name [animal] Number of words[3]\n"
    "\totter\n\theron\n\t\n"
    "Class name [verb] Number of words[2]\n"
    "\tsleeps\n\twaits\n"
    "Class name [place] Number of words[1]\n"
    "\tharbour\n";

// Puts a carriage return before each line feed, the last one included, and leaves the other bytes
// alone.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

TEST(Loader, SampleFileInEveryLineEndLoadsToOneStore) {
    for (const std::string& file : {SAMPLE, with_crlf(SAMPLE), SAMPLE + "\x1a*junk\nmore\n",
                                    with_crlf(SAMPLE) + "\x1a\x1a\0?x"}) {
        PhraseStore store;
        load_text(store, file);
        EXPECT_EQ(dump(store), SAMPLE_LISTING) << test::visible(file);
        EXPECT_EQ(store.word_count, 6);
        ASSERT_EQ(store.phrase_count, 2);
        EXPECT_EQ(store.phrases[0], "The [animal] [verb] near the [place].");
        EXPECT_EQ(store.phrases[1], "Every [place] needs an [animal].");
    }
}

// One file and the store it must give, written as short strings that a failed test can print
// whole.
struct StoreCase {
    const char* what;
    std::string file;
    std::string classes;  // "name:word,word;" per class
    std::string phrases;  // "[template]" per phrase
    // Needed beside classes, because "a:;" stands both for a class without words and for a class
    // with one empty word; the count tells them apart.
    int16_t words;
};

// The classes of a store in the short form of StoreCase.
std::string classes_of(const PhraseStore& store) {
    std::string text;
    // The words of all classes lie in one table, class after class, so a class begins where the
    // counts before it add up to. For SAMPLE the counts 3, 2 and 1 give the starts 0, 3 and 5.
    int16_t start = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        text += store.class_names[k];
        text += ":";
        for (int16_t j = 0; j < store.class_word_counts[k]; ++j) {
            if (j > 0) {
                text += ',';
            }
            text += store.words[start + j];
        }
        text += ";";
        start = static_cast<int16_t>(start + store.class_word_counts[k]);
    }
    return text;
}

// Puts each template in brackets, so that an empty one still shows, as "[]", and two neighbours
// cannot run together.
std::string phrases_of(const PhraseStore& store) {
    std::string text;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        text += '[';
        text += store.phrases[i];
        text += ']';
    }
    return text;
}

// Loads the case through each feed into a fresh store. A fault ends this helper at once, leaving
// out the feeds not yet tried, but the caller still goes on to its next case.
void expect_store(const StoreCase& c) {
    for (const Feed feed : FEEDS) {
        PhraseStore store;
        ASSERT_EQ(load_via(feed, store, c.file).fault, LoadFault::NONE) << c.what;
        EXPECT_EQ(classes_of(store), c.classes) << c.what << " from " << feed_name(feed);
        EXPECT_EQ(phrases_of(store), c.phrases) << c.what << " from " << feed_name(feed);
        EXPECT_EQ(store.word_count, c.words) << c.what << " from " << feed_name(feed);
    }
}

TEST(Loader, RecordsBuildTheStore) {
    using namespace std::string_literals;
    // The s suffix keeps the length of a literal, so the zero-byte case reaches the loader whole
    // instead of ending at its first \0. In the end-mark case the literal is split after \x1a
    // because a hex escape takes in every hex digit that follows, and "cd" would become part of
    // it.
    const StoreCase cases[] = {
        {"empty file", "", "", "", 0},
        {"comments only", ";one\n;two", "", "", 0},
        {"carriage return inside a line joins it", "*a\nx\ry\r\n", "a:xy;", "", 1},
        {"end mark mid-line ends the file",
         "*a\nab\x1a"
         "cd\n*b\n",
         "a:ab;", "", 1},
        {"last line without line feed", "*a\nx\ny", "a:x,y;", "", 2},
        {"blank lines are empty words", "*a\n\nx\n\n", "a:,x,;", "", 3},
        {"phrase and comment lines keep the class open", "*a\nx\n?p\n;c\ny\n", "a:x,y;", "[p]", 2},
        {"only the first byte decides", "*a\n ;x\nx;y\nx*y?\n", "a: ;x,x;y,x*y?;", "", 3},
        {"empty class name and empty template", "*\nx\n?\n", ":x;", "[]", 1},
        {"nothing is trimmed", "* a \n\tx \n? p \n", " a :\tx ;", "[ p ]", 1},
        {"zero byte ends the text", "*a\0b\nab\0cd\n\0xyz\n"s, "a:ab,;", "", 2},
        {"classes without words", "*a\n*b\nx\n*c\n", "a:;b:x;c:;", "", 1},
        {"bytes 0x80 to 0xFF are kept", "*\xe9t\xe9\n\xff\x80\n", "\xe9t\xe9:\xff\x80;", "", 1},
        {"duplicate names each keep their words", "*a\nx\n*a\ny\n*b\nz\n", "a:x;a:y;b:z;", "", 3},
        {"phrases without any class", "?one\n?two [x]\n", "", "[one][two [x]]", 0},
        {"words before the first header are skipped", ";c\n\nstray\n*a\nx\n", "a:x;", "", 1},
        {"a file of stray words only", "x\ny\n", "", "", 0},
    };
    for (const StoreCase& c : cases) {
        expect_store(c);
    }
}

// The line feed counts toward the 499 bytes of a piece. With 498 bytes it still fits; with 499 it
// is left over and is read as a record of its own, an empty word. For the cut phrase, the first
// piece is "?" and 498 bytes, and the remaining "wx" has no "?" in front, so it is a word.
TEST(Loader, LongLinesAreCutInto499BytePieces) {
    const std::string w498(498, 'w');
    const std::string w499(499, 'w');
    const StoreCase cases[] = {
        {"498 bytes are one record", "*a\n" + w498 + "\n", "a:" + w498 + ";", "", 1},
        {"499 bytes leave the line feed as an empty word", "*a\n" + w499 + "\n", "a:" + w499 + ",;",
         "", 2},
        {"600 bytes give 499 and 101", "*a\n" + std::string(600, 'w') + "\n",
         "a:" + w499 + "," + std::string(101, 'w') + ";", "", 2},
        {"a piece takes its own kind", "*a\n" + w499 + "*b\n", "a:" + w499 + ";b:;", "", 1},
        {"a cut phrase line goes on as a word", "*a\n?" + w499 + "x\n", "a:wx;", "[" + w498 + "]",
         1},
        {"counted after carriage returns are dropped",
         "*a\n" + std::string(300, 'w') + std::string(10, '\r') + std::string(199, 'w') + "\n",
         "a:" + w499 + ",;", "", 2},
    };
    for (const StoreCase& c : cases) {
        expect_store(c);
    }
}

// Loads bytes from a regular file, for tests in which the feed makes no difference.
LoadResult load_result(PhraseStore& store, const std::string& bytes) {
    TextFile file(bytes);
    return load_store(store, file.get());
}

struct CapacityCase {
    const char* what;
    std::string file;
    LoadFault fault;
};

// Each table is filled to its last slot and then asked for one more. The tests with stray words
// and with a blank line show what counts: words before the first header do not, empty words do.
TEST(Loader, CapacitiesAreExact) {
    const std::string header = "*a\n";
    const CapacityCase cases[] = {
        {"100 classes", repeat("*c\n", 100), LoadFault::NONE},
        {"101 classes", repeat("*c\n", 101), LoadFault::TOO_MANY_CLASSES},
        {"1000 phrases", repeat("?p\n", 1000), LoadFault::NONE},
        {"1001 phrases", repeat("?p\n", 1001), LoadFault::TOO_MANY_PHRASES},
        {"2000 words", header + repeat("w\n", 2000), LoadFault::NONE},
        {"2001 words", header + repeat("w\n", 2001), LoadFault::TOO_MANY_WORDS},
        {"2001st word a blank line", header + repeat("w\n", 2000) + "\n",
         LoadFault::TOO_MANY_WORDS},
        {"stray words count toward nothing", repeat("s\n", 50) + header + repeat("w\n", 2000),
         LoadFault::NONE},
    };
    for (const CapacityCase& c : cases) {
        PhraseStore store;
        EXPECT_EQ(load_result(store, c.file).fault, c.fault) << c.what;
    }
    PhraseStore full;
    // Fills the three tables at once: 100 classes, 100 + 900 phrases and 200 + 1800 words. The
    // phrases in between do not close the last class, so the 1800 words join its own two, giving
    // 1802.
    load_text(full, repeat("*c\nw\nw\n?p\n", 100) + repeat("?p\n", 900) + repeat("w\n", 1800));
    EXPECT_EQ(full.class_count, 100);
    EXPECT_EQ(full.phrase_count, 1000);
    EXPECT_EQ(full.word_count, 2000);
    EXPECT_EQ(full.class_word_counts[99], 1802);
}

// Loads file fed as feed into store while memory is short, its arena having
// room left for room bytes of copied texts. A file is made too large to be
// read whole, so that its texts are copied as from the other feeds.
LoadResult load_short_of_memory(Feed feed, PhraseStore& store, const std::string& file,
                                size_t room) {
    // The room is set and the filler built before memory_short exists, so the shortage covers the
    // load and not the preparation.
    test::leave_arena_room(store.texts, room);
    std::string bytes = file;
    if (feed == Feed::FILE) {
        // Each line is 80 bytes long, so one more than WHOLE_FILE_LIMIT / 80 of them exceeds the
        // limit whatever the file's own size. Comments take no room in the arena. The file must
        // end in a line feed, or the first filler line would be joined to its last record.
        bytes += repeat(";" + std::string(78, 'c') + "\n", WHOLE_FILE_LIMIT / 80 + 1);
    }
    const test::MemoryShort memory_short;
    return load_via(feed, store, bytes);
}

// A file, the room its copied texts get, and the fault that must follow when the room runs out.
struct MemoryCase {
    const char* what;
    std::string file;
    size_t room;  // bytes of copied texts that fit: here each text is one byte
    LoadFault fault;
    // The position, from 0, of the refused record among those of its kind; it stays 0 for a
    // TOO_MANY fault.
    int16_t index;
};

// To choose a room, count the one-byte texts before the record that must fail. In "third word" a,
// w, b and w use up 4 bytes, so v is refused; its index is 2 because words are counted across
// classes. The capacity cases fix which check comes first: at the 1001st phrase and the 2001st
// word the memory fault wins, at the 101st class the capacity fault does.
TEST(LoaderMemory, FailedAllocationsAreReportedWithTheirIndex) {
    const MemoryCase cases[] = {
        {"first word of the file", "*a\nw\n", 1, LoadFault::WORD_OUT_OF_MEMORY, 0},
        {"third word", "*a\nw\n*b\nw\nv\n", 4, LoadFault::WORD_OUT_OF_MEMORY, 2},
        {"an empty word takes no memory", "*a\n\nw\n", 1, LoadFault::WORD_OUT_OF_MEMORY, 1},
        {"first class", "; c\n*a\n", 0, LoadFault::CLASS_OUT_OF_MEMORY, 0},
        {"class index is the header count", "*a\n*b\n*c\n", 2, LoadFault::CLASS_OUT_OF_MEMORY, 2},
        {"phrase index", "?p\n*a\n?q\n", 2, LoadFault::PHRASE_OUT_OF_MEMORY, 1},
        {"memory before capacity for phrases", repeat("?p\n", 1001), 1000,
         LoadFault::PHRASE_OUT_OF_MEMORY, 1000},
        {"memory before capacity for words", "*a\n" + repeat("w\n", 2001), 2001,
         LoadFault::WORD_OUT_OF_MEMORY, 2000},
        {"capacity before memory for classes", repeat("*c\n", 101), 100,
         LoadFault::TOO_MANY_CLASSES, 0},
        {"stray words allocate nothing", "w\nw\n*a\n?p\n", 1, LoadFault::PHRASE_OUT_OF_MEMORY, 0},
    };
    for (const MemoryCase& c : cases) {
        for (const Feed feed : FEEDS) {
            PhraseStore store;
            const LoadResult result = load_short_of_memory(feed, store, c.file, c.room);
            EXPECT_EQ(result.fault, c.fault) << c.what << " from " << feed_name(feed);
            EXPECT_EQ(result.index, c.index) << c.what << " from " << feed_name(feed);
        }
    }
}

TEST(LoaderMemory, AFaultLeavesTheRecordsBeforeItLoaded) {
    // talkmill-check lists and checks the store after a fault, so it must stay whole.
    for (const Feed feed : FEEDS) {
        PhraseStore store;
        const LoadResult result = load_short_of_memory(feed, store, "*a\nx\r\n*b\n?p\n*c\n", 3);
        EXPECT_EQ(result.fault, LoadFault::PHRASE_OUT_OF_MEMORY) << feed_name(feed);
        EXPECT_EQ(result.line, 4u) << feed_name(feed);
        EXPECT_EQ(classes_of(store), "a:x;b:;") << feed_name(feed);
        PhraseStore named;
        EXPECT_EQ(load_short_of_memory(feed, named, "*a\nx\n*b\n", 2).fault,
                  LoadFault::CLASS_OUT_OF_MEMORY);
        EXPECT_EQ(classes_of(named), "a:x;") << "the class without a name is not counted";
    }
}

// A small file is read whole and its texts stay in the copy; only a record
// joined across a dropped carriage return is copied.
TEST(LoaderMemory, TextsInASmallFilesCopyTakeNoMemory) {
    PhraseStore store;
    // With no room at all, any text that is copied fails at once, so each record that loads proves
    // that it was left in place.
    test::leave_arena_room(store.texts, 0);
    LoadResult result;
    {
        // The shortage ends with this block, before the checks below build strings of their own.
        // The return before the line feed of "w" is at the end of the text and needs no copy;
        // "x\ry" must be joined, and as the third word it fails with index 2.
        const test::MemoryShort memory_short;
        result = load_via(Feed::FILE, store, "*a\nw\r\n?p [a]\n*b\nv\nx\ry\n");
    }
    EXPECT_EQ(result.fault, LoadFault::WORD_OUT_OF_MEMORY);
    EXPECT_EQ(result.index, 2);
    EXPECT_EQ(classes_of(store), "a:w;b:v;");
    EXPECT_EQ(store.phrases[0], "p [a]");
}

// Filler comment lines up to offset, then the body, then filler beyond the
// size up to which a file is read whole.
std::string at_offset(size_t offset, const std::string& body) {
    const std::string comment = ";" + std::string(78, 'c') + "\n";
    // Whole comment lines get within 79 bytes of offset and carriage returns fill the gap. The
    // reader drops those, so the first byte of body still decides the kind of its record. An
    // offset of 250 would give three lines, 240 bytes, and ten returns.
    std::string file = repeat(comment, offset / comment.size());
    file += std::string(offset - file.size(), '\r') + body;
    // Offset and body together must not pass WHOLE_FILE_LIMIT + STREAM_BLOCK_SIZE, or the unsigned
    // subtraction wraps round. The body must also end in a line feed, so that the filler starts a
    // line of its own.
    return file +
           repeat(comment, (WHOLE_FILE_LIMIT + STREAM_BLOCK_SIZE - file.size()) / comment.size());
}

TEST(Loader, EveryFeedBuildsTheSameStoreAcrossBlocks) {
    const std::string body =
        "*cls\nabcdefgh\r\nx\ry\n" + std::string(600, 'w') + "\n?p [cls]\n*\n\n";
    // The number of bytes of body that lie before the block boundary. With 1 it falls just after
    // the "*", with 3 inside "cls", with 7 and 9 inside "abcdefgh", with 250 to 500 inside the
    // long line, and with 620 just before "?p".
    const size_t shifts[] = {0, 1, 3, 7, 9, 250, 499, 500, 620};
    for (const size_t shift : shifts) {
        const std::string file = at_offset(16 * STREAM_BLOCK_SIZE - shift, body) + "*end\nlast";
        // Set by the FILE feed, which comes first in FEEDS, and compared with the dumps of the
        // others.
        std::string listing;
        for (const Feed feed : FEEDS) {
            PhraseStore store;
            ASSERT_EQ(load_via(feed, store, file).fault, LoadFault::NONE);
            EXPECT_EQ(classes_of(store), "cls:abcdefgh,xy," + std::string(499, 'w') + "," +
                                             std::string(101, 'w') + ";:;end:last;")
                << "shift " << shift << " from " << feed_name(feed);
            EXPECT_EQ(phrases_of(store), "[p [cls]]") << "shift " << shift;
            if (feed == Feed::FILE) {
                listing = dump(store);
            } else {
                EXPECT_EQ(dump(store), listing) << "shift " << shift << " from " << feed_name(feed);
            }
        }
    }
}

// Files one byte either side of each size at which reading changes way, whose
// last word, with no line feed after it, ends at the file's last byte.
TEST(Loader, SizesAroundEachChangeOfWay) {
    const std::string head = "?[w]\n*w\n";
    for (const size_t size : {HUGE_COPY_SIZE, WHOLE_FILE_LIMIT}) {
        for (const size_t length : {size - 1, size, size + 1}) {
            const std::string comment = ";" + std::string(78, 'c') + "\n";
            // One comment line fewer than would fit leaves 80 to 159 bytes for the last word. It
            // is therefore never empty and stays well under the 499 bytes at which it would be
            // cut.
            std::string file = head + repeat(comment, (length - head.size()) / comment.size() - 1);
            file += std::string(length - file.size() - 1, 'y') + "z";
            ASSERT_EQ(file.size(), length);
            PhraseStore from_file;
            ASSERT_EQ(load_via(Feed::FILE, from_file, file).fault, LoadFault::NONE) << length;
            PhraseStore from_memory;
            ASSERT_EQ(load_via(Feed::MEMORY, from_memory, file).fault, LoadFault::NONE);
            EXPECT_EQ(dump(from_file), dump(from_memory)) << length << " bytes";
            const std::string_view last = from_file.words[from_file.word_count - 1];
            // A last byte lost or overwritten at the edge of a buffer would show here, as the rest
            // of the word is "y".
            EXPECT_EQ(last.back(), 'z') << length << " bytes";
        }
    }
}

// Tells by address whether a text points into the store's copy of the file, from its first byte up
// to but not including its end. A store without such a copy gives false.
bool in_file_copy(const PhraseStore& store, std::string_view text) {
    const char* first = store.texts.file_copy;
    return first != nullptr && text.data() >= first &&
           text.data() < first + store.texts.file_copy_size;
}

TEST(Loader, TextsOfASmallFileStayInPlaceUnlessTheReadingRulesChangedThem) {
    const std::string file = "*a\r\nplain\nx\ry\n?tpl\r\n";
    // Declared outside the block below, so that it is still there when the file has been closed.
    PhraseStore kept;
    {
        TextFile text(file);
        ASSERT_EQ(load_store(kept, text.get()).fault, LoadFault::NONE);
    }  // the store's texts outlive the file's descriptor
    EXPECT_TRUE(in_file_copy(kept, kept.class_names[0]));
    EXPECT_TRUE(in_file_copy(kept, kept.words[0]));
    EXPECT_FALSE(in_file_copy(kept, kept.words[1])) << "a joined text is a copy";
    EXPECT_TRUE(in_file_copy(kept, kept.phrases[0]));
    EXPECT_EQ(classes_of(kept), "a:plain,xy;");
    EXPECT_EQ(phrases_of(kept), "[tpl]");
    PhraseStore copied;
    ASSERT_EQ(load_store(copied, std::string_view(file)).fault, LoadFault::NONE);
    // Bytes given from memory are not kept as a file copy, so this store holds texts of its own;
    // the equal dumps show that the two ways cannot be told apart by content.
    EXPECT_EQ(copied.texts.file_copy, nullptr);
    EXPECT_EQ(dump(copied), dump(kept));
}

// Loads a file on a thread whose stack is far smaller than any read block.
void* load_on_small_stack(void* bytes) {
    const auto& file = *static_cast<const std::string*>(bytes);
    for (const Feed feed : FEEDS) {
        // The store is on the heap, so its tables do not count against the small stack. The checks
        // are EXPECT ones, because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        auto store = std::make_unique<PhraseStore>();
        EXPECT_EQ(load_via(feed, *store, file).fault, LoadFault::NONE) << feed_name(feed);
        EXPECT_EQ(store->word_count, 2000) << feed_name(feed);
    }
    return nullptr;
}

TEST(Loader, NeedsNoLargeStack) {
    constexpr size_t SMALL_STACK = 32 * 1024;
    const std::string file =
        at_offset(STREAM_BLOCK_SIZE, repeat("*c\r\n" + repeat("word\n", 20), 100));
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, SMALL_STACK), 0);
    pthread_t thread;
    // The cast is there because pthread_create takes a plain void pointer; the thread reads the
    // string as const. The string must outlive the thread, which the join below ensures.
    ASSERT_EQ(
        pthread_create(&thread, &attributes, load_on_small_stack, const_cast<std::string*>(&file)),
        0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Raised by the signal handler on the loader's thread and watched by the writer thread, hence
// atomic.
std::atomic<int> interruptions = 0;

void on_interrupt(int) { ++interruptions; }

// Where the kernel shows the system call that thread is blocked in.
std::string syscall_path(pid_t thread) {
    return "/proc/self/task/" + std::to_string(thread) + "/syscall";
}

// True while thread is blocked in read() on fd.
bool blocked_reading(pid_t thread, int fd) {
    // The kernel writes the number of the call in decimal and then its arguments in hex, the first
    // being the descriptor for read(). For a thread that is not blocked it writes a word instead.
    std::ifstream state(syscall_path(thread));
    long number = -1;
    // The -1 matters. When the first field is not a number, extraction sets number to 0, which is
    // SYS_read on x86-64, and then leaves argument untouched; -1 matches no open descriptor, so
    // the answer is still false.
    int argument = -1;
    state >> number >> std::hex >> argument;
    return number == SYS_read && argument == fd;
}

// Bytes in the pipe that fd is an end of.
int pipe_fill(int fd) {
    int count = 0;
    // A failed call gives -1 and not 0, so the writer does not take it for an empty pipe.
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

TEST(Loader, ReadsInterruptedBySignalsOnAPipeGoOn) {
    // A slow writer: each piece is written only once the loader waits in
    // read() on the empty pipe and a signal whose handler does not restart
    // system calls has interrupted that read.
    std::string file;
    for (int k = 0; k < 12; ++k) {
        file += "?Phrase " + std::to_string(k) + " of [c" + std::to_string(k) + "] and more\n";
        file += "*c" + std::to_string(k) + "\n" + repeat("word " + std::to_string(k) + "\n", 8);
    }
    // Unrelated to the length of the lines, so pieces end in the middle of records.
    constexpr size_t PIECE = 97;
    PhraseStore expected;
    load_text(expected, file);
    // The kernel's thread id, for the path under /proc; pthread_kill below needs the pthread_t of
    // the same thread.
    const pid_t loader = gettid();
    // Without this file blocked_reading() could never be true and the writer would wait for ever,
    // so the test stops here instead.
    ASSERT_TRUE(std::ifstream(syscall_path(loader)).good()) << "no " << syscall_path(loader);

    struct sigaction action {};
    action.sa_handler = on_interrupt;
    struct sigaction saved {};
    // Must be in place before the first signal, since the default action of SIGUSR1 ends the
    // process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    interruptions = 0;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pthread_t loader_thread = pthread_self();
    std::atomic<bool> loaded = false;
    int signalled = 0;
    // Rounded up: 200 bytes would make three pieces, of 97, 97 and 6 bytes.
    const size_t pieces = (file.size() + PIECE - 1) / PIECE;
    std::thread writer([&] {
        for (size_t piece = 0; piece <= pieces; ++piece) {  // the last turn ends the file
            // An empty pipe and a loader blocked on it together mean that the piece before has
            // been taken in. The test of loaded lets the writer go on if the loader returned
            // early.
            while (!loaded && !(pipe_fill(ends[1]) == 0 && blocked_reading(loader, ends[0]))) {
                usleep(100);
            }
            if (!loaded) {
                // Read before the signal is sent; read afterwards, it might already include this
                // interruption, and the loop below would not end.
                const int before = interruptions;
                pthread_kill(loader_thread, SIGUSR1);
                ++signalled;
                // The piece is held back until the handler has run, so the signal meets a read
                // that has no data to return.
                while (interruptions == before) {
                    usleep(100);
                }
            }
            // In the last turn, and there alone, piece * PIECE can lie beyond the end, where
            // substr would throw; the minimum makes it an empty string instead. That turn writes
            // nothing and serves to interrupt the read that then meets the end.
            const std::string bytes = file.substr(std::min(piece * PIECE, file.size()), PIECE);
            EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        }
        close(ends[1]);
    });
    PhraseStore store;
    const LoadResult result = load_store(store, ends[0]);
    loaded = true;
    char rest[4096];
    // The writer may have seen loaded as false just before it was set, so its signal can arrive
    // here. EINTR therefore continues the loop, while the end of the pipe or another error stops
    // it.
    for (ssize_t got = 0;
         (got = read(ends[0], rest, sizeof rest)) != 0 && (got > 0 || errno == EINTR);) {
        // a loader that stopped early leaves the rest for the writer to finish
    }
    writer.join();
    close(ends[0]);
    // Restored after the join, when no further signal can be sent.
    sigaction(SIGUSR1, &saved, nullptr);

    // A loader that gave up early would have set loaded and left some turns without a signal, so
    // the exact count also shows that it read to the end.
    EXPECT_EQ(signalled, static_cast<int>(pieces + 1))
        << "every read of a piece, and the one that meets the end, is interrupted first";
    EXPECT_EQ(result.fault, LoadFault::NONE);
    EXPECT_EQ(classes_of(store), classes_of(expected));
    EXPECT_EQ(phrases_of(store), phrases_of(expected));
}

TEST(Loader, FaultTexts) {
    // Each pair gives the fault and its index. The index appears in the text of the three memory
    // faults and is left out of the others.
    const std::pair<LoadResult, std::string> cases[] = {
        {{LoadFault::TOO_MANY_CLASSES, 0}, "Too many classes"},
        {{LoadFault::CLASS_OUT_OF_MEMORY, 7}, "Out of memory reading class 7"},
        {{LoadFault::PHRASE_OUT_OF_MEMORY, 999}, "Out of memory reading phrase 999"},
        {{LoadFault::TOO_MANY_PHRASES, 0}, "Too many phrases"},
        {{LoadFault::WORD_OUT_OF_MEMORY, 0}, "Out of memory reading word 0"},
        {{LoadFault::TOO_MANY_WORDS, 0}, "Too many words"},
        {{LoadFault::READ_ERROR, 0}, "Unable to read talkmill.dat"},
    };
    for (const auto& [result, text] : cases) {
        EXPECT_EQ(test::load_fault_text(result), text);
    }
}

}  // namespace
}  // namespace talkmill
