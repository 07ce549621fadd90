// The fuzz targets' input path: the sample data file, given either way, loads
// to the store the program loads from the file itself.
#include "fuzz_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::dump;

// Comment lines that take the sample past what a pipe holds unless it is
// raised, and past one block of reading.
constexpr size_t PADDING_LINES = 1'700;

std::string input_of(uint16_t seed, const std::string& data_file) {
    std::string input{static_cast<char>(seed & 0xff), static_cast<char>(seed >> 8)};
    return input + data_file;
}

TEST(FuzzInput, TheSampleLoadsEitherWayAsTheProgramLoadsIt) {
    const std::string path = TALKMILL_SOURCE_DIR "/examples/talkmill.dat";
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    auto expected = std::make_unique<PhraseStore>();
    const LoadResult loaded = load_store(*expected, file);
    std::fclose(file);
    ASSERT_EQ(loaded.fault, LoadFault::NONE);
    ASSERT_GT(expected->phrase_count, 0);

    const std::string sample = test::read_file(path);
    const std::string padded =
        sample + test::repeat(";" + std::string(78, 'x') + "\n", PADDING_LINES);
    struct Case {
        uint16_t seed;
        mode_t kind;  // the kind of file the loader is given
    };
    const Case CASES[] = {
        {0x0000, S_IFREG},
        {0x7fff, S_IFREG},
        {0x8000, S_IFIFO},
        {0xffff, S_IFIFO},
    };
    for (const std::string& data_file : {sample, padded}) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << c.seed << ", " << data_file.size() << " bytes");
            const std::string input = input_of(c.seed, data_file);
            const auto* data = reinterpret_cast<const uint8_t*>(input.data());
            EXPECT_EQ(fuzz::input_seed(data, input.size()), c.seed);
            FILE* given = fuzz::open_input_file(data, input.size());
            ASSERT_NE(given, nullptr);
            struct stat status {};
            ASSERT_EQ(fstat(fileno(given), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, c.kind);
            auto store = std::make_unique<PhraseStore>();
            const LoadResult load = load_store(*store, given);
            std::fclose(given);
            EXPECT_EQ(load.fault, LoadFault::NONE);
            EXPECT_EQ(dump(*store), dump(*expected));
        }
    }
}

}  // namespace
}  // namespace talkmill
