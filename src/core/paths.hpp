// The per-user application-data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/identity.hpp"

namespace quillmere {

/// The application-data folder, created with any missing parents on every call
/// (nothing is cached). Linux: $XDG_DATA_HOME (when set and absolute) or
/// ~/.local/share, then the identifier. macOS: ~/Library/Application Support,
/// then the identifier. The program asks once, at start, and hands the folder
/// down to everything that keeps files in it.
/// Failure: why the folder cannot be named, or the system's text for creating it.
std::expected<std::filesystem::path, std::string> app_data_dir();

/// The application-data folder's path as app_data_dir names it, without
/// creating anything: for tools that only read an existing store.
std::expected<std::filesystem::path, std::string> app_data_dir_name();

/// A folder named on the command line (quillmere-invoke --data-dir), made
/// absolute against the working folder and created like app_data_dir's.
std::expected<std::filesystem::path, std::string> named_data_dir(
    const std::filesystem::path& folder);

// The platform variants, pure so that both are tested everywhere. Arguments are
// the environment values as read (nullptr when unset).

/// $XDG_DATA_HOME/<identifier> when that is absolute, else $HOME/.local/share/<identifier>.
std::expected<std::filesystem::path, std::string> linux_data_dir(const char* xdg_data_home,
                                                                 const char* home,
                                                                 std::string_view identifier);
/// $HOME/Library/Application Support/<identifier>.
std::expected<std::filesystem::path, std::string> macos_data_dir(const char* home,
                                                                 std::string_view identifier);

/// Creates `folder` and any missing parents; an existing folder is no error.
/// Failure: "cannot create folder <path>: <system text>".
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);

}  // namespace quillmere
