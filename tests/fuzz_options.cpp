// Fuzz target for the door's command line: the input, split at NUL bytes, is the words after
// the program name, and what options_parse returns must hold what options.h promises.

#include "door/base/cp437.h"
#include "door/base/log.h"
#include "door/caller/options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool fuzz_is_option(const std::string& word)
{
    return word.rfind("--", 0) == 0;
}

// Host options stand before the parameters and "--" ends them, so the first parameter is
// never an option unless a "--" stands right before it.
void fuzz_check_parsed(const std::vector<std::string>& words, const door_options& options)
{
    auto first = static_cast<std::size_t>(options.first_parameter);
    if (first < 1 || first > words.size())
        std::abort();
    for (std::size_t i = 1; i < first; ++i) {
        if (!fuzz_is_option(words[i]))
            std::abort();
    }
    bool ended_by_dashes = words[first - 1] == "--";
    if (first < words.size() && fuzz_is_option(words[first]) && !ended_by_dashes)
        std::abort();
    if (options.home.empty() || options.home.back() != '/')
        std::abort();
    if (options.idle_seconds < 1 || options.idle_seconds > options_idle_max)
        std::abort();
    if (options.charset != charset_choice::by_default && options.charset != charset_choice::cp437 &&
        options.charset != charset_choice::utf8)
        std::abort();
}

// True when text holds a C1 control an 8-bit terminal would act on (U+0080 to U+009F in
// UTF-8), or a byte that is no part of a valid UTF-8 character, which a log daemon would keep
// as binary.
bool fuzz_has_c1_or_no_utf8(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        cp437_char c = cp437_from_utf8(bytes + i, text.size() - i);
        bool valid = c.status == cp437_status::ok || c.status == cp437_status::lacking;
        if (!valid || c.code_point <= 0x9F)
            return true;
        i += c.length;
    }
    return false;
}

// One line of UTF-8, free of control bytes, that names the word at fault (as messages show words):
// all of it, or the option's name before its '='.
void fuzz_check_error(const std::vector<std::string>& words, const std::string& error)
{
    if (error.empty())
        std::abort();
    for (unsigned char c : error) {
        if (c < 0x20 || c == 0x7F)  // a line feed breaks the log's line, an escape acts on it
            std::abort();
    }
    if (fuzz_has_c1_or_no_utf8(error))  // 0x9B is CSI on an 8-bit terminal
        std::abort();
    for (std::size_t i = 1; i < words.size() && fuzz_is_option(words[i]) && words[i] != "--"; ++i) {
        std::string word = door_shown(words[i]);
        std::string name = word.substr(0, word.find('='));
        if (error.find(word) != std::string::npos || error.find(name) != std::string::npos)
            return;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words = {"kestrune"};
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            if (i < size || i > start)
                words.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    door_options options;
    options.first_parameter = -1;  // whatever a caller left there must not survive
    std::string error;
    if (options_parse(static_cast<int>(words.size()), argv.data(), options, error))
        fuzz_check_parsed(words, options);
    else
        fuzz_check_error(words, error);
    return 0;
}
