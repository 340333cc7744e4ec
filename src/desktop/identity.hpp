// The program's identity: the name the data folder, the bus names and the shell
// present it by, and its version.
#pragma once

#include <string_view>

namespace quillmere {

/// The application identifier; it names the data folder.
inline constexpr std::string_view kAppIdentifier = "app.quillmere.notes";
/// The program's version, as --version and the information panel show it.
inline constexpr std::string_view kAppVersion = "1.0.0";

}  // namespace quillmere
