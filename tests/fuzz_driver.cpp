// A small stand-alone driver for any libFuzzer target (LLVMFuzzerTestOneInput), for builds
// without clang's -fsanitize=fuzzer: it runs every file of the corpus directories, then
// mutations of them, from a fixed seed, so a run is repeatable and bounded.
// It takes libFuzzer's own flags for the budget, so one test command line serves both drivers.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Present only under a sanitizer: lets the driver save the input that made it fail.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using fuzz_input = std::vector<std::uint8_t>;

struct fuzz_options {
    std::uint64_t runs = 0;          // mutated inputs to run; 0: as many as the time allows
    double seconds = 0;              // the time budget in seconds; 0: no limit
    std::uint64_t seed = 1;          // the start of the random sequence
    std::size_t max_len = 4096;      // no mutated input grows past this many bytes
    std::vector<std::string> paths;  // corpus directories or single input files
};

// splitmix64: tiny, and the same sequence on every platform and library, which the
// standard distributions do not promise.
struct fuzz_random {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // A number below bound (bound > 0).
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

// The input being run and its name, for the death callback.
const std::vector<std::uint8_t>* fuzz_current = nullptr;
char fuzz_crash_name[64] = "crash-corpus";

// Saves the failing input where the test ran, so it can be run again alone or added to the
// corpus once the fault is mended.
void fuzz_save_crash()
{
    if (!fuzz_current)
        return;
    if (std::FILE* file = std::fopen(fuzz_crash_name, "wb")) {
        std::fwrite(fuzz_current->data(), 1, fuzz_current->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "fuzz: input saved as %s\n", fuzz_crash_name);
    }
}

// Runs the target on a heap copy of exactly size bytes, so a read past the end is caught
// by AddressSanitizer rather than landing in a vector's spare capacity.
void fuzz_run(const fuzz_input& input)
{
    fuzz_current = &input;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[input.size() ? input.size() : 1]);
    if (!input.empty())
        std::memcpy(copy.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    fuzz_current = nullptr;
}

bool fuzz_load(const std::filesystem::path& path, fuzz_input& input)
{
    std::ifstream file(path, std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// Every regular file under the directories (and each file named itself), in name order so
// that the seed alone fixes the run.
bool fuzz_load_corpus(const std::vector<std::string>& paths, std::vector<fuzz_input>& corpus)
{
    std::vector<std::filesystem::path> files;
    for (const std::string& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path, error)) {
            files.push_back(path);
        }
        if (error) {
            std::fprintf(stderr, "fuzz: %s: %s\n", path.c_str(), error.message().c_str());
            return false;
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        corpus.emplace_back();
        if (!fuzz_load(file, corpus.back())) {
            std::fprintf(stderr, "fuzz: %s: cannot read\n", file.c_str());
            return false;
        }
    }
    return true;
}

// Bytes that matter to text parsers: line ends, blanks, signs, digits, high and NUL bytes.
std::uint8_t fuzz_interesting_byte(fuzz_random& random)
{
    static constexpr std::uint8_t bytes[] = {'\n', '\r', ' ', '\t', '-',  '0',  '9', '/',
                                             ':',  ',',  '~', 0x00, 0x7f, 0x80, 0xff};
    return random.below(2) ? bytes[random.below(sizeof bytes)]
                           : static_cast<std::uint8_t>(random.next());
}

// The span of the line around position at (its LF included, if it has one).
std::pair<std::size_t, std::size_t> fuzz_line_at(const fuzz_input& input, std::size_t at)
{
    std::size_t start = at;
    while (start > 0 && input[start - 1] != '\n')
        --start;
    std::size_t end = at;
    while (end < input.size() && input[end] != '\n')
        ++end;
    return {start, end < input.size() ? end + 1 : end};
}

// One mutation: a bit flip, a byte inserted or deleted, a line duplicated or dropped, or a
// splice with another corpus input.
void fuzz_mutate(fuzz_input& input, const std::vector<fuzz_input>& corpus, fuzz_random& random)
{
    std::size_t choice = random.below(6);
    if (input.empty() && choice != 1 && choice != 5)
        choice = 1;
    std::size_t at = input.empty() ? 0 : random.below(input.size());
    switch (choice) {
        case 0:
            input[at] ^= static_cast<std::uint8_t>(1u << random.below(8));
            break;
        case 1:
            input.insert(
                input.begin() + static_cast<std::ptrdiff_t>(random.below(input.size() + 1)),
                fuzz_interesting_byte(random));
            break;
        case 2:
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 3: {
            auto [start, end] = fuzz_line_at(input, at);
            fuzz_input line(input.begin() + static_cast<std::ptrdiff_t>(start),
                            input.begin() + static_cast<std::ptrdiff_t>(end));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(start), line.begin(),
                         line.end());
            break;
        }
        case 4: {
            auto [start, end] = fuzz_line_at(input, at);
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(start),
                        input.begin() + static_cast<std::ptrdiff_t>(end));
            break;
        }
        default: {
            const fuzz_input& other = corpus[random.below(corpus.size())];
            std::size_t from = random.below(other.size() + 1);
            input.resize(random.below(input.size() + 1));
            input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.end());
            break;
        }
    }
}

bool fuzz_flag(const char* arg, const char* name, const char*& value)
{
    std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    value = arg + length + 1;
    return true;
}

// libFuzzer's -runs, -max_total_time, -seed and -max_len; its other flags are ignored
// with a note, so a command line written for libFuzzer still runs here.
bool fuzz_parse(int argc, char** argv, fuzz_options& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        char* end = nullptr;
        if (fuzz_flag(arg, "-runs", value))
            options.runs = std::strtoull(value, &end, 10);
        else if (fuzz_flag(arg, "-max_total_time", value))
            options.seconds = std::strtod(value, &end);
        else if (fuzz_flag(arg, "-seed", value))
            options.seed = std::strtoull(value, &end, 10);
        else if (fuzz_flag(arg, "-max_len", value))
            options.max_len = std::strtoull(value, &end, 10);
        else if (arg[0] == '-')
            std::fprintf(stderr, "fuzz: %s: ignored\n", arg);
        else
            options.paths.push_back(arg);
        if (value && (end == value || *end != '\0')) {
            std::fprintf(stderr, "fuzz: %s: not a number\n", arg);
            return false;
        }
    }
    if (options.paths.empty()) {
        std::fprintf(stderr,
                     "usage: %s [-runs=N] [-max_total_time=SECONDS] [-seed=N] [-max_len=BYTES] "
                     "CORPUS_DIR|FILE...\n",
                     argv[0]);
        return false;
    }
    if (options.runs == 0 && options.seconds <= 0)
        options.runs = 10000;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    fuzz_options options;
    std::vector<fuzz_input> corpus;
    if (!fuzz_parse(argc, argv, options) || !fuzz_load_corpus(options.paths, corpus))
        return 2;
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(fuzz_save_crash);
    const std::size_t corpus_size = corpus.size();
    for (const fuzz_input& input : corpus)
        fuzz_run(input);
    if (corpus.empty())
        corpus.emplace_back();

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto budget = std::chrono::duration<double>(options.seconds);
    fuzz_random random{options.seed};
    std::uint64_t runs = 0;
    while ((options.runs == 0 || runs < options.runs) &&
           (options.seconds <= 0 || clock::now() - start < budget)) {
        fuzz_input input = corpus[random.below(corpus.size())];
        for (std::size_t count = 1 + random.below(8); count > 0; --count)
            fuzz_mutate(input, corpus, random);
        if (input.size() > options.max_len)
            input.resize(options.max_len);
        std::snprintf(fuzz_crash_name, sizeof fuzz_crash_name, "crash-seed%llu-run%llu",
                      static_cast<unsigned long long>(options.seed),
                      static_cast<unsigned long long>(runs));
        fuzz_run(input);
        ++runs;
    }
    std::fprintf(stderr, "fuzz: %zu corpus inputs, %llu mutated runs, seed %llu\n", corpus_size,
                 static_cast<unsigned long long>(runs),
                 static_cast<unsigned long long>(options.seed));
    return 0;
}
