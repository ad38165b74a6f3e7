// The tests' one scratch directory: made fresh under /tmp, removed with everything in it when
// the test ends. Every suite that needs files of its own uses this.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

struct temp_dir {
    std::filesystem::path path;  // empty if the directory could not be made
    temp_dir()
    {
#ifdef _WIN32  // no mkdtemp: a random name, made only if new
        std::error_code failed;
        std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        for (int tries = 0; tries < 100 && path.empty() && !failed; ++tries) {
            std::filesystem::path name =
                base / ("kestrune-test-" + std::to_string(std::random_device{}()));
            if (std::filesystem::create_directory(name, failed))
                path = name;
        }
#else
        char name[] = "/tmp/kestrune-test-XXXXXX";
        if (const char* made = ::mkdtemp(name); made != nullptr)
            path = made;
#endif
    }
    // Never throws: a test that failed halfway must still end cleanly.
    ~temp_dir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // Writes content (bytes as given) to a file in the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::filesystem::path file = path / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    // The folder's own path, and as the host hands it over: ending in a separator.
    std::string dir() const { return path.string(); }
    std::string home() const { return path.string() + "/"; }
};
