// Temporary files and folders for tests, removed when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct temp_dir {
    std::filesystem::path path;
    temp_dir()
    {
        char name[] = "/tmp/kestrune-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // Writes content (bytes as given) to a file in the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
        std::filesystem::path file = path / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    // The folder as the host hands it over: ending in a separator.
    std::string home() const { return path.string() + "/"; }
};
