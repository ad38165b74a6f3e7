// The log file on Windows as the doors of many nodes share it: ten writers (log_writer.cpp) at
// once, each line whole and its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string log_test_directory()
{
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string file(path, length);
    return file.substr(0, file.find_last_of("\\/") + 1);
}

}  // namespace

// Under wine an append-only handle is found its end and then written there, so two doors at
// once wrote one line over the tail of another: seen in 1 of 500 lines of real doors, and
// within a few rounds of this test before the lock.
TEST(LogFile, TenDoorsAtOnceEachWriteWholeLines)
{
    constexpr int writers = 10;
    constexpr int lines_each = 400;
    std::string directory = log_test_directory();
    std::string log = directory + "shared-" + std::to_string(GetCurrentProcessId()) + ".log";
    std::string event_name = "kestrune-log-test-" + std::to_string(GetCurrentProcessId());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(go, nullptr);
    std::vector<PROCESS_INFORMATION> started;
    for (int w = 0; w < writers; ++w) {
        std::string command = "\"" + directory + "log_writer.exe\" \"" + log + "\" " +
                              std::to_string(lines_each) + " " + event_name;
        STARTUPINFOA start{};
        start.cb = sizeof start;
        PROCESS_INFORMATION writer{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &start, &writer))
            << command;
        started.push_back(writer);
    }
    SetEvent(go);
    for (PROCESS_INFORMATION& writer : started) {
        EXPECT_EQ(WaitForSingleObject(writer.hProcess, 120000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(writer.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(writer.hProcess);
        CloseHandle(writer.hThread);
    }
    CloseHandle(go);
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileA(log.c_str());
    const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d kestrune\[(\d+)\]: line (\d+) (x+) end)");
    std::map<std::string, int> next_line;  // by writer: the number its next line must have
    int bad = 0;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = text.substr(at, end - at);
        std::smatch parts;
        int number = -1;
        bool ok = std::regex_match(line, parts, whole) &&
                  (number = std::stoi(parts[2].str()), true) &&
                  parts[3].length() == 300 + number % 700 &&
                  number == next_line[parts[1].str()]++;
        if (!ok && ++bad <= 3)
            ADD_FAILURE() << "not a whole line of its own: " << line.substr(0, 120);
    }
    EXPECT_EQ(at, text.size()) << "the file ends inside a line";
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(next_line.size(), static_cast<std::size_t>(writers));
    for (const auto& [writer, count] : next_line)
        EXPECT_EQ(count, lines_each) << "writer " << writer;
}
