// The per-user application-data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// The application identifier; it names the data folder.
inline constexpr std::string_view kAppIdentifier = "app.quillmere.notes";
/// The program's version, as --version and the information panel show it.
inline constexpr std::string_view kAppVersion = "1.0.0";

/// The application-data folder, created with any missing parents on every call
/// (nothing is cached). Linux: $XDG_DATA_HOME (when set and absolute) or
/// ~/.local/share, then the identifier. macOS: ~/Library/Application Support,
/// then the identifier. An override set with set_app_data_dir_override wins.
/// Failure: why the folder cannot be named, or the system's text for creating it.
std::expected<std::filesystem::path, std::string> app_data_dir();

/// Process-wide: makes app_data_dir answer `folder` (made absolute against the
/// working folder now) instead of the platform's folder; nullopt goes back to
/// the platform's. quillmere-invoke sets it from --data-dir; tests use it too.
void set_app_data_dir_override(std::optional<std::filesystem::path> folder);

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
