// Options parsed with getopt_long; the usage text is the manual's synopsis.
#include "check/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/analysis/phrases.h"
#include "check/output/report.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

// Goes to standard error after the message of a usage error, and to standard output ahead of HELP.
constexpr const char* USAGE =
    "usage: talkmill-check [--dump] [--strict] [--stats] [--format=json] [FILE...]\n"
    "       talkmill-check --fix [--in-place] [--strict] [FILE...]\n"
    "       talkmill-check --diff [--strict] [FILE...]\n"
    "       talkmill-check --preview SEED [FILE]\n"
    "       talkmill-check --sample[=N|all] | --phrases=LINE [--format=json] [FILE]\n"
    "       talkmill-check --explain=SEED [--format=json] [FILE]\n"
    "       talkmill-check --find=TEXT [--limit=N] [--format=json] [FILE]\n"
    "       talkmill-check --lsp\n"
    "       talkmill-check -h | --help | -V | --version\n";

// The defaults and limits are spelled out as plain text here, so a change to a constant such as
// SAMPLE_SIZE has to be repeated by hand.
constexpr const char* HELP =
    "Checks talkmill data files (by default talkmill.dat in the current directory;\n"
    "- is standard input) and reports, one per line, what will stop a run (error)\n"
    "and what is probably not what the author meant (warning):\n"
    "\n"
    "  FILE:LINE: error: TEXT\n"
    "  FILE:LINE: warning: TEXT\n"
    "\n"
    "Every one of the 65536 runs that the seed allows is replayed. Each error is\n"
    "followed by a note on how many runs it ends, a seed whose run it ends, the\n"
    "next time (UTC) at which the program takes that seed, and a command that\n"
    "shows that run when pasted where the check ran (talkmill-check --preview S\n"
    "FILE, with FILE as given):\n"
    "\n"
    "  FILE:LINE: note: ends N of 65536 runs; the next is seed S at T UTC: COMMAND\n"
    "\n"
    "The seed is the clock's seconds modulo 65536: a second later the first\n"
    "template's draw moves by about 1% of its range, so runs a few seconds apart\n"
    "often begin with the same or a neighbouring template. A summary of each file\n"
    "goes to standard error.\n"
    "\n"
    "An error names the line to mend where its cause stands elsewhere: a class\n"
    "header that templates miss for a blank at either end of its name, or for the\n"
    "blanks before its *. A [ whose name runs into the next [ probably lacks its ],\n"
    "and a file saved as UTF-16 is one error.\n"
    "\n"
    "Warnings name the everyday mistakes: a blank line in a class (an empty word),\n"
    "a blank at either end of a word or a class name, an indented *, ? or ; line\n"
    "(a word), a word that begins with # or holds a [placeholder], a byte order\n"
    "mark, lines that end in a carriage return alone, lines cut into 499-byte\n"
    "records, zero bytes, classes no template reaches and words no run prints;\n"
    "`man talkmill-check' lists every finding.\n"
    "\n"
    "  --dump          first write the listing of the loaded classes and their words\n"
    "  --strict        exit 1 on warnings too\n"
    "  --stats         then report what all 65536 runs print: how many complete and\n"
    "                  how many distinct outputs they give, the most and least\n"
    "                  printed templates, the most unevenly printed classes, the\n"
    "                  longest and shortest output\n"
    "  --format=json   write the findings, the runs and the report as one JSON\n"
    "                  document (--format=text: lines, the default)\n"
    "  --preview SEED  write exactly what the program writes with that seed: its\n"
    "                  phrases, its message and its exit status\n"
    "  --sample[=N]    write N distinct phrases of all runs (default 20), spread over\n"
    "                  the templates as often as the runs print them: SEED<TAB>PHRASE,\n"
    "                  SEED one whose run prints it; the same whatever the clock;\n"
    "                  N=all: every distinct phrase, sorted by its bytes, SEED the\n"
    "                  lowest (none past 100000 phrases or 16 MiB: exit status 2)\n"
    "  --phrases=LINE  write every distinct phrase of the template on LINE, the most\n"
    "                  printed first: COUNT<TAB>SEED<TAB>PHRASE, COUNT the times the\n"
    "                  runs print it, SEED the lowest whose run does\n"
    "  --explain=SEED  write the run of SEED as --preview SEED prints it, a phrase\n"
    "                  a line: PLACE<TAB>LINE<TAB>WORD_LINES<TAB>PHRASE, the lines of\n"
    "                  its template and of the words drawn (- for none), and after\n"
    "                  a phrase that a fault ends, <TAB>cut short: WHY\n"
    "  --find=TEXT     write every distinct phrase that some run prints and that\n"
    "                  holds TEXT, the most printed first, as\n"
    "                  COUNT<TAB>SEED<TAB>LINE<TAB>PHRASE: SEED the lowest whose run\n"
    "                  prints it, LINE its template's\n"
    "  --limit=N       with --find, list at most N phrases (default 20)\n"
    "  --lsp           serve the findings to an editor as a language server on\n"
    "                  standard input and output\n"
    "  --fix           mend what has one clear mend (a did-you-mean with one\n"
    "                  candidate, a [name without its ], blanks at the ends of a\n"
    "                  class name, a blank line in a class, a byte order mark),\n"
    "                  writing FILE:LINE: fixed: WHAT for each; the file is saved\n"
    "                  as a new file renamed over it, at once\n"
    "  --in-place      with --fix, write into each file itself instead, keeping its\n"
    "                  hard links, owner and all it carries (not at once: a crash\n"
    "                  midway leaves it half written)\n"
    "  --diff          write those mends as a unified diff instead, changing nothing\n"
    "  -h, --help      show this help\n"
    "  -V, --version   show the version\n"
    "\n"
    "Exit status: the worst of the files (with --fix or --diff, as fixed): 0 no\n"
    "errors, 1 errors (or warnings with --strict), 2 a file cannot be read (or\n"
    "with --fix written), output cannot be written, no memory, or the usage is\n"
    "wrong.\n";

// The codes start at 256, above what a single character can be, so that in the switch of
// parse_options they cannot collide with 'h', 'V' or ':'. option_error also tells long options
// from short ones by this bound, so DUMP must stay the lowest.
enum OptionCode : int {
    DUMP = 256,
    STRICT,
    STATS,
    SAMPLE,
    PHRASES,
    FORMAT,
    PREVIEW,
    LSP,
    FIX,
    IN_PLACE,
    DIFF,
    EXPLAIN,
    FIND,
    LIMIT,
    HELP_OPTION,
    VERSION
};

// A null flag makes getopt_long return the code in the last field. The entry of zeros ends the
// table both for getopt_long and for the loop in long_options_fitting. The order of the entries is
// the order in which an ambiguous abbreviation lists its candidates.
constexpr option LONG_OPTIONS[] = {
    {"dump", no_argument, nullptr, DUMP},
    {"strict", no_argument, nullptr, STRICT},
    {"stats", no_argument, nullptr, STATS},
    {"sample", optional_argument, nullptr, SAMPLE},
    {"phrases", required_argument, nullptr, PHRASES},
    {"format", required_argument, nullptr, FORMAT},
    {"preview", required_argument, nullptr, PREVIEW},
    {"lsp", no_argument, nullptr, LSP},
    {"fix", no_argument, nullptr, FIX},
    {"in-place", no_argument, nullptr, IN_PLACE},
    {"diff", no_argument, nullptr, DIFF},
    {"explain", required_argument, nullptr, EXPLAIN},
    {"find", required_argument, nullptr, FIND},
    {"limit", required_argument, nullptr, LIMIT},
    {"help", no_argument, nullptr, HELP_OPTION},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// The leading colon makes getopt_long return ':' for a missing value instead of '?', which lets
// parse_options tell that mistake from an unknown option.
constexpr const char* SHORT_OPTIONS = ":hV";
constexpr std::string_view LONG_OPTION_MARK = "--";
constexpr int FIRST_LONG_CODE = DUMP;

constexpr std::string_view JSON_FORMAT = "json";
// A sample has at most as many phrases as all runs print.
constexpr uint64_t SAMPLE_MOST = uint64_t{SEED_COUNT} * PHRASES_PER_RUN;
// The messages for --sample and --limit write 1310720 out as text; if the product changes, the
// build stops here until they are changed too.
static_assert(SAMPLE_MOST == 1310720, "the usage message names it");
constexpr std::string_view TEXT_FORMAT = "text";
constexpr std::string_view SAMPLE_EVERY = "all";

// Writes the message, the offending word and the synopsis, and returns the status, so that a
// caller can report and return in one statement. The word is printed by its length because a
// string_view need not end in a zero byte.
int usage_error(const char* what, std::string_view word) {
    std::fprintf(stderr, "talkmill-check: %s %.*s\n%s", what, static_cast<int>(word.size()),
                 word.data(), USAGE);
    return EXIT_TROUBLE;
}

// The long options that a word given as --NAME or --NAME=VALUE abbreviates.
std::vector<std::string_view> long_options_fitting(std::string_view word) {
    std::vector<std::string_view> fitting;
    if (!word.starts_with(LONG_OPTION_MARK)) {
        return fitting;
    }
    word.remove_prefix(LONG_OPTION_MARK.size());
    // Drops a value such as the =3 of --s=3, leaving the name "s" to compare; without an = the
    // find gives npos and the whole word is kept.
    word = word.substr(0, word.find('='));
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        if (std::string_view(o->name).starts_with(word)) {
            fitting.push_back(o->name);
        }
    }
    return fitting;
}

// What is wrong with the option getopt_long stopped at: one it does not know,
// a prefix of several, or a value given to one that takes none.
int option_error(char** argv) {
    // getopt_long leaves the character in optopt for an unknown short option, the option's code
    // for a long one given a value it does not take, and 0 for a long name that is unknown or
    // ambiguous. The three cases are told apart in that order.
    if (optopt > 0 && optopt < FIRST_LONG_CODE) {
        // Built from optopt rather than taken from argv, since short options may be run together:
        // in -xh the word holds more than the unknown x.
        const char word[] = {'-', static_cast<char>(optopt), '\0'};
        return usage_error("unknown option", word);
    }
    // getopt_long has already stepped past the long option it refused, so the word stands one
    // before optind.
    const char* word = argv[optind - 1];
    if (optopt >= FIRST_LONG_CODE) {
        return usage_error("option takes no value:", word);
    }
    const std::vector<std::string_view> fitting = long_options_fitting(word);
    // A name that fits nothing is unknown; an ambiguous one fits two entries or more.
    if (fitting.size() < 2) {
        return usage_error("unknown option", word);
    }
    std::string candidates;
    for (size_t i = 0; i < fitting.size(); ++i) {
        // Joins the names with commas and a final "or": --st gives "--strict or --stats", --s
        // gives "--strict, --stats or --sample".
        candidates += i == 0 ? "" : i + 1 < fitting.size() ? ", " : " or ";
        candidates.append(LONG_OPTION_MARK).append(fitting[i]);
    }
    return usage_error("ambiguous option", std::string(word) + ": " + candidates);
}

// The type of seed sets the range: from_chars reports 65536 as out of range for 16 bits. It takes
// neither a sign nor leading blanks, and the check of end refuses trailing characters, so "12x" is
// no seed while "007" is 7.
std::optional<uint16_t> parse_seed(std::string_view text) {
    uint16_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return seed;
}

// A number from 1 to most, or nothing.
std::optional<uint64_t> parse_count(std::string_view text, uint64_t most) {
    uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The whole text must be digits, as in parse_seed. Zero is refused too, which leaves 0 free to
    // mean "not given" in the fields that options_given tests with > 0.
    if (error != std::errc{} || end != text.data() + text.size() || count == 0 || count > most) {
        return std::nullopt;
    }
    return count;
}

// An option, as the rules of which options go together name it.
enum Given : uint16_t {
    // One bit each, so that a set of options fits one uint16_t and a rule is tested with a single
    // &. A new option needs a bit here, a name in GIVEN_NAMES, a line in options_given and its
    // place in OPTION_RULES.
    NONE = 0,
    DUMP_GIVEN = 1 << 0,
    STATS_GIVEN = 1 << 1,
    JSON_GIVEN = 1 << 2,
    STRICT_GIVEN = 1 << 3,
    PREVIEW_GIVEN = 1 << 4,
    LSP_GIVEN = 1 << 5,
    FIX_GIVEN = 1 << 6,
    DIFF_GIVEN = 1 << 7,
    IN_PLACE_GIVEN = 1 << 8,
    SAMPLE_GIVEN = 1 << 9,
    PHRASES_GIVEN = 1 << 10,
    EXPLAIN_GIVEN = 1 << 11,
    FIND_GIVEN = 1 << 12,
    LIMIT_GIVEN = 1 << 13,
};

struct GivenName {
    Given option;
    const char* name;
};

// An option missing here would be reported with an empty name, as given_name finds no entry for
// it.
constexpr GivenName GIVEN_NAMES[] = {
    {DUMP_GIVEN, "--dump"},     {STATS_GIVEN, "--stats"},     {JSON_GIVEN, "--format=json"},
    {STRICT_GIVEN, "--strict"}, {PREVIEW_GIVEN, "--preview"}, {LSP_GIVEN, "--lsp"},
    {FIX_GIVEN, "--fix"},       {DIFF_GIVEN, "--diff"},       {IN_PLACE_GIVEN, "--in-place"},
    {SAMPLE_GIVEN, "--sample"}, {PHRASES_GIVEN, "--phrases"}, {EXPLAIN_GIVEN, "--explain"},
    {FIND_GIVEN, "--find"},     {LIMIT_GIVEN, "--limit"},
};

const char* given_name(Given option) {
    for (const GivenName& named : GIVEN_NAMES) {
        if (named.option == option) {
            return named.name;
        }
    }
    return "";
}

// Works from the parsed values, not from the command line, so an option that leaves its field at
// the default does not count: --format=text keeps json false and therefore goes with --dump. For
// --sample, --phrases and --limit a number above 0 marks the option as given, for --find a pointer
// that is not null.
uint16_t options_given(const CheckOptions& options) {
    const std::pair<bool, Given> given[] = {
        {options.dump, DUMP_GIVEN},
        {options.stats, STATS_GIVEN},
        {options.json, JSON_GIVEN},
        {options.strict, STRICT_GIVEN},
        {options.preview, PREVIEW_GIVEN},
        {options.lsp, LSP_GIVEN},
        {options.fix, FIX_GIVEN},
        {options.diff, DIFF_GIVEN},
        {options.in_place, IN_PLACE_GIVEN},
        {options.sample > 0, SAMPLE_GIVEN},
        {options.phrases_line > 0, PHRASES_GIVEN},
        {options.explain, EXPLAIN_GIVEN},
        {options.find != nullptr, FIND_GIVEN},
        {options.limit > 0, LIMIT_GIVEN},
    };
    uint16_t all = NONE;
    for (const auto& [is_given, option] : given) {
        all |= is_given ? option : NONE;
    }
    return all;
}

// The size of the longest refused list, that of --explain, which fills it. A longer list does not
// compile until this is raised.
constexpr size_t MOST_REFUSED = 10;

// One rule of which options go together: given subject, each option of
// refused is an error (the first one given is named), and needed must be
// given too. A run does one thing: a check (which --dump, --stats, --strict
// and --format=json add to), a fix or a diff (--strict), the run of a seed,
// a listing (--format=json) or the server.
struct OptionRule {
    Given subject;
    // Places that a rule does not fill are zero, which is NONE, and broken_rule passes over them.
    std::array<Given, MOST_REFUSED> refused{};
    Given needed = NONE;
    const char* message = nullptr;  // null: "SUBJECT does not go with" or "SUBJECT needs"
};

// A conflicting pair has to be listed on one side only: --sample with --fix is caught by the rule
// of --sample, though that of --fix does not mention it. The order decides which message appears
// when several rules are broken, as broken_rule stops at the first. Pairs that no rule names are
// allowed, such as --strict with --fix or --format=json with --find.
constexpr OptionRule OPTION_RULES[] = {
    {DUMP_GIVEN, {JSON_GIVEN}, NONE, "--dump writes text, not JSON:"},
    {FIX_GIVEN, {DIFF_GIVEN, DUMP_GIVEN, STATS_GIVEN, JSON_GIVEN, PREVIEW_GIVEN, LSP_GIVEN}},
    {DIFF_GIVEN, {DUMP_GIVEN, STATS_GIVEN, JSON_GIVEN, PREVIEW_GIVEN, LSP_GIVEN}},
    {IN_PLACE_GIVEN, {}, FIX_GIVEN},
    {SAMPLE_GIVEN,
     {PHRASES_GIVEN, DUMP_GIVEN, STATS_GIVEN, PREVIEW_GIVEN, LSP_GIVEN, FIX_GIVEN, DIFF_GIVEN,
      STRICT_GIVEN}},
    {PHRASES_GIVEN,
     {DUMP_GIVEN, STATS_GIVEN, PREVIEW_GIVEN, LSP_GIVEN, FIX_GIVEN, DIFF_GIVEN, STRICT_GIVEN}},
    {EXPLAIN_GIVEN,
     {FIND_GIVEN, DUMP_GIVEN, STATS_GIVEN, PREVIEW_GIVEN, SAMPLE_GIVEN, PHRASES_GIVEN, LSP_GIVEN,
      FIX_GIVEN, DIFF_GIVEN, STRICT_GIVEN}},
    {FIND_GIVEN,
     {DUMP_GIVEN, STATS_GIVEN, PREVIEW_GIVEN, SAMPLE_GIVEN, PHRASES_GIVEN, LSP_GIVEN, FIX_GIVEN,
      DIFF_GIVEN, STRICT_GIVEN}},
    {LIMIT_GIVEN, {}, FIND_GIVEN},
    {PREVIEW_GIVEN, {DUMP_GIVEN, STATS_GIVEN, JSON_GIVEN, STRICT_GIVEN, LSP_GIVEN}},
    {LSP_GIVEN, {DUMP_GIVEN, STATS_GIVEN, JSON_GIVEN, STRICT_GIVEN}},
};

// The first rule that the options given break, reported; none when they keep them all.
std::optional<int> broken_rule(const CheckOptions& options) {
    const uint16_t given = options_given(options);
    for (const OptionRule& rule : OPTION_RULES) {
        if ((given & rule.subject) == 0) {
            continue;
        }
        const std::string subject = given_name(rule.subject);
        for (const Given other : rule.refused) {
            if (other != NONE && (given & other) != 0) {
                // The string built for the message lives until usage_error has returned, so its
                // c_str() may be passed here. For --lsp --stats the line reads "--lsp does not go
                // with --stats".
                return usage_error(rule.message != nullptr
                                       ? rule.message
                                       : (subject + " does not go with").c_str(),
                                   given_name(other));
            }
        }
        // Tested after the refused options of the same rule. --limit=5 alone ends here with
        // "--limit needs --find", and so does --in-place without --fix, with its own names.
        if (rule.needed != NONE && (given & rule.needed) == 0) {
            return usage_error((subject + " needs").c_str(), given_name(rule.needed));
        }
    }
    return std::nullopt;
}

// Output to stdout is buffered, so a failed write may show only when it is flushed; help or
// version text that could not be written must not end with a status of success.
int status_once_flushed(int status) { return flush_output() ? status : EXIT_TROUBLE; }

}  // namespace

// Returns a status when the program should end at once, after help, the version or a usage error,
// and nothing when options is ready for use. It first reads the options one by one, then collects
// the files, then checks what goes together, since those checks need the full set. On an error
// options may be partly filled. options.find points into argv, which must therefore outlive it.
std::optional<int> parse_options(int argc, char** argv, const char* version,
                                 CheckOptions& options) {
    // Silences getopt_long's own messages, so that a mistake is reported once, by usage_error.
    opterr = 0;
    // getopt_long keeps its place in this global; setting it makes the scan start at the first
    // word after the program's name.
    optind = 1;
    // A program can be started with no arguments at all or with an empty name; options.program
    // then keeps the value it had.
    if (argc > 0 && argv[0][0] != '\0') {
        options.program = argv[0];
    }
    for (;;) {
        const int code = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (code == -1) {
            break;
        }
        switch (code) {
            case DUMP:
                options.dump = true;
                break;
            case STRICT:
                options.strict = true;
                break;
            case STATS:
                options.stats = true;
                break;
            case SAMPLE: {
                // optarg is null for a bare --sample, which takes the default size. An optional
                // value has to be attached with =: in "--sample 5" the 5 is read as a FILE. The
                // word "all" is tried before the number because parse_count would refuse it.
                const std::optional<uint64_t> count = optarg == nullptr ? SAMPLE_SIZE
                                                      : std::string_view(optarg) == SAMPLE_EVERY
                                                          ? SAMPLE_ALL
                                                          : parse_count(optarg, SAMPLE_MOST);
                if (!count) {
                    // optarg is not null here: without a value, count holds the default size.
                    return usage_error("--sample's N is all or a number from 1 to 1310720, not",
                                       optarg);
                }
                // A parsed number is at most SAMPLE_MOST, which fits 32 bits.
                options.sample = static_cast<uint32_t>(*count);
                break;
            }
            case PHRASES: {
                // No upper limit beyond the type's own, as the number of lines is not known before
                // the file is read.
                const std::optional<uint64_t> line = parse_count(optarg, UINT64_MAX);
                if (!line) {
                    return usage_error("--phrases' LINE is a line number from 1, not", optarg);
                }
                options.phrases_line = *line;
                break;
            }
            case FORMAT:
                if (std::string_view(optarg) != JSON_FORMAT &&
                    std::string_view(optarg) != TEXT_FORMAT) {
                    return usage_error("--format is json or text, not", optarg);
                }
                // Assigned rather than just set, so the last --format counts: --format=json
                // --format=text writes text.
                options.json = std::string_view(optarg) == JSON_FORMAT;
                break;
            case PREVIEW: {
                const std::optional<uint16_t> seed = parse_seed(optarg);
                if (!seed) {
                    return usage_error("SEED is a number from 0 to 65535, not", optarg);
                }
                // The flag is kept apart from the seed because 0 is a valid seed and could not
                // mean "not given".
                options.preview = true;
                options.preview_seed = *seed;
                break;
            }
            case LSP:
                options.lsp = true;
                break;
            case FIX:
                options.fix = true;
                break;
            case IN_PLACE:
                options.in_place = true;
                break;
            case DIFF:
                options.diff = true;
                break;
            case EXPLAIN: {
                const std::optional<uint16_t> seed = parse_seed(optarg);
                if (!seed) {
                    return usage_error("SEED is a number from 0 to 65535, not", optarg);
                }
                // Seed 0 is valid here too, hence a flag beside the seed as for --preview.
                options.explain = true;
                options.explain_seed = *seed;
                break;
            }
            case FIND:
                // getopt_long accepts --find= as having a value, an empty one. It is refused here,
                // with the word "empty" in the message since there is nothing to quote.
                if (*optarg == '\0') {
                    return usage_error("--find's TEXT is one byte or more, not", "empty");
                }
                options.find = optarg;
                break;
            case LIMIT: {
                // Shares the bound of --sample: there cannot be more distinct phrases than all
                // runs print. The default is not filled in here, because a limit above 0 would
                // make options_given count --limit as given and then demand --find.
                const std::optional<uint64_t> count = parse_count(optarg, SAMPLE_MOST);
                if (!count) {
                    return usage_error("--limit's N is a number from 1 to 1310720, not", optarg);
                }
                options.limit = static_cast<uint32_t>(*count);
                break;
            }
            // Answered as soon as it is met, before the remaining words are read and before the
            // rules are checked: "--help --bogus" shows the help, while "--bogus --help" is a
            // usage error.
            case 'h':
            case HELP_OPTION:
                std::fputs(USAGE, stdout);
                std::fputs(HELP, stdout);
                return status_once_flushed(EXIT_CLEAN);
            case 'V':
            case VERSION:
                std::printf("talkmill-check %s\n", version);
                return status_once_flushed(EXIT_CLEAN);
            // Comes from the colon that opens SHORT_OPTIONS. A value can be missing only when the
            // option is the last word, so that word stands right before optind.
            case ':':
                return usage_error("option needs a value:", argv[optind - 1]);
            // getopt_long returns '?' for what it cannot accept; option_error works out from
            // optopt which mistake it was.
            default:
                return option_error(argv);
        }
    }
    // getopt_long has moved the operands behind the options, so files may be given before, between
    // or after them. With none given the list stays empty.
    for (int i = optind; i < argc; ++i) {
        options.files.push_back(argv[i]);
    }
    // Comes ahead of the rules, so "--lsp --stats FILE" is told about the FILE first.
    if (options.lsp && !options.files.empty()) {
        return usage_error("--lsp takes no FILE, not", options.files[0]);
    }
    // Has to run before the checks on the number of files: it has ruled out --explain together
    // with --find, and --sample together with --phrases, so each message below can name one option
    // by testing a single field.
    if (const std::optional<int> status = broken_rule(options)) {
        return status;
    }
    // The word reported is the second file, the first one too many.
    if ((options.explain || options.find != nullptr) && options.files.size() > 1) {
        return usage_error(
            options.explain ? "--explain takes one FILE, not" : "--find takes one FILE, not",
            options.files[1]);
    }
    if ((options.sample > 0 || options.phrases_line > 0) && options.files.size() > 1) {
        return usage_error(
            options.sample > 0 ? "--sample takes one FILE, not" : "--phrases takes one FILE, not",
            options.files[1]);
    }
    // Searches the whole list, since --fix takes several files and the name of standard input may
    // stand at any place among them. Comparing with a string_view compares characters, not
    // addresses.
    if (options.fix && std::find(options.files.begin(), options.files.end(),
                                 std::string_view(STANDARD_INPUT_NAME)) != options.files.end()) {
        return usage_error("--fix cannot replace standard input (--diff can show it):",
                           STANDARD_INPUT_NAME);
    }
    // Checked last of the limits on files; --preview prints the run of one file, and a second
    // would otherwise go unmentioned.
    if (options.preview && options.files.size() > 1) {
        return usage_error("--preview takes one FILE, not", options.files[1]);
    }
    return std::nullopt;
}

}  // namespace talkmill
