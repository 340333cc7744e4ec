// A temporary home and data folder for one test: HOME and XDG_DATA_HOME point
// into it and app_data_dir answers its "data" folder, so no test reaches the
// real home folder. Everything is removed again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/paths.hpp"

namespace quillmere::testing_support {

class TempDataFolder {
public:
    TempDataFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        remember("HOME");
        remember("XDG_DATA_HOME");
        ::setenv("HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        set_app_data_dir_override(data());
    }
    ~TempDataFolder() {
        set_app_data_dir_override(std::nullopt);
        restore("HOME", m_home);
        restore("XDG_DATA_HOME", m_xdg);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path data() const { return m_root / "data"; }
    std::filesystem::path images() const { return data() / "images"; }

private:
    void remember(const char* name) {
        const char* value = std::getenv(name);
        (std::string(name) == "HOME" ? m_home : m_xdg) =
            value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::filesystem::path m_root;
    std::optional<std::string> m_home;
    std::optional<std::string> m_xdg;
};

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace quillmere::testing_support
