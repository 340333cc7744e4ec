// What every native test shares: a temporary home with the program's data
// folder in it, and the environment put back as it was. HOME, XDG_DATA_HOME
// and XDG_CONFIG_HOME point into the temporary folder, so app_data_dir answers
// data() and no test reaches the real home folder. Everything is removed and
// restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/identity.hpp"

namespace quillmere::testing_support {

/// Remembers environment variables and puts them back when it goes: each
/// variable named at construction or first changed through set/unset.
class SavedEnvironment {
public:
    SavedEnvironment() = default;
    SavedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) remember(name);
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }

private:
    void remember(const char* name) {
        if (m_saved.contains(name)) return;
        const char* value = std::getenv(name);
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> m_saved;
};

/// A fresh temporary folder holding a home, the XDG folders and the program's
/// data folder, removed again with everything in it.
class TempDataFolder {
public:
    TempDataFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        m_environment.set("HOME", (m_root / "home").string());
        m_environment.set("XDG_DATA_HOME", (m_root / "xdg").string());
        m_environment.set("XDG_CONFIG_HOME", (m_root / "config").string());
    }
    ~TempDataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    /// The data folder app_data_dir answers here; made by whoever first needs it.
    std::filesystem::path data() const { return m_root / "xdg" / kAppIdentifier; }
    std::filesystem::path images() const { return data() / "images"; }
    /// For a test that changes more of the environment: restored with the rest.
    SavedEnvironment& environment() { return m_environment; }

private:
    std::filesystem::path m_root;
    SavedEnvironment m_environment;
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
