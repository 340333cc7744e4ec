/*
 * Names the per-user data folder from environment values, picking the macOS or Linux layout when
 * compiled, and creates it when asked. The pure linux_data_dir and macos_data_dir take those
 * values as arguments, and platform_data_dir feeds them getenv results. app_data_dir and
 * named_data_dir then call create_folders, while app_data_dir_name only names the path. Errors are
 * carried as text in std::expected.
 */
#include "core/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace quillmere {
namespace {

std::expected<std::filesystem::path, std::string> home_folder(const char* home) {
    // An empty HOME counts as unset, so no relative path is built from an empty string.
    if (home == nullptr || *home == '\0') {
        return std::unexpected(std::string("cannot find the home folder: HOME is not set"));
    }
    return std::filesystem::path(home);
}

/// The one place that picks the platform's folder.
std::expected<std::filesystem::path, std::string> platform_data_dir() {
#if defined(__APPLE__)
    return macos_data_dir(std::getenv("HOME"), kAppIdentifier);
#else
    return linux_data_dir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), kAppIdentifier);
#endif
}

}  // namespace

std::expected<std::filesystem::path, std::string> linux_data_dir(const char* xdg_data_home,
                                                                 const char* home,
                                                                 std::string_view identifier) {
    // A relative or empty XDG_DATA_HOME is ignored: "data" falls back to
    // $HOME/.local/share/<identifier>.
    if (xdg_data_home != nullptr && std::filesystem::path(xdg_data_home).is_absolute()) {
        return std::filesystem::path(xdg_data_home) / identifier;
    }
    auto base = home_folder(home);
    // The error text passes through unchanged, since both sides share one expected type.
    if (!base) return base;
    return *base / ".local" / "share" / identifier;
}

std::expected<std::filesystem::path, std::string> macos_data_dir(const char* home,
                                                                 std::string_view identifier) {
    auto base = home_folder(home);
    if (!base) return base;
    return *base / "Library" / "Application Support" / identifier;
}

std::expected<void, std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("cannot create folder " + folder.string() + ": " + error.message());
    }
    return {};
}

std::expected<std::filesystem::path, std::string> named_data_dir(
    const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    // When absolute() fails, the folder is kept as written rather than failing the call.
    std::filesystem::path chosen = error ? folder : std::move(absolute);
    if (auto made = create_folders(chosen); !made) return std::unexpected(made.error());
    return chosen;
}

std::expected<std::filesystem::path, std::string> app_data_dir_name() {
    return platform_data_dir();
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
    auto folder = platform_data_dir();
    if (!folder) return folder;
    if (auto made = create_folders(*folder); !made) return std::unexpected(made.error());
    return folder;
}

}  // namespace quillmere
