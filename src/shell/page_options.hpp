// The plain parts of the page operations: reading their arguments, writing
// their answers, checking addresses.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

/// The origin every page is served from.
inline constexpr std::string_view page_origin = "quillmere://localhost";
/// The URI scheme of the pages.
inline constexpr std::string_view page_scheme = "quillmere";

/// The policy every page is served with: scripts, styles and everything else
/// come from the program itself; pictures, media, fonts and fetches also from
/// data: and blob: addresses; nothing from the network, no plug-in, no form
/// and no frame from elsewhere. Inline styles are allowed: the editor and
/// React set them.
inline constexpr std::string_view page_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' quillmere: data: blob:; media-src 'self' data: blob:; font-src 'self' data:; "
    "connect-src 'self' quillmere: data: blob:; object-src 'none'; base-uri 'none'; form-action "
    "'none'";

/// The full address of an embedded page ("index.html", "preview-note.html?x").
std::string page_address(std::string_view page);

/// Reads the page of a new window from its "url" option: a path of the
/// program's own pages ("preview-note.html", "/preview-note.html?x" or the full
/// quillmere://localhost/... address). Any other address is refused, so no
/// outside content ever gets the bridge.
Result<std::string> page_from_url(std::string_view url);

/// Reads webview.create's arguments (label plus the window options the pages
/// send) into a window definition; a message names the first bad argument.
Result<WindowDefinition> window_definition_from_options(const nlohmann::json& args);

/// The opener only hands over http, https, mailto and tel addresses.
Status check_openable_url(std::string_view url);

/// MIME type of an embedded file by its name's extension.
std::string_view mime_type_for_path(std::string_view path);

nlohmann::json position_json(PhysicalPosition position);
nlohmann::json size_json(PhysicalSize size);
/// {name, position, size, workArea: {position, size}, scaleFactor}
nlohmann::json monitor_json(const Monitor& monitor);

ConfirmRequest confirm_request_from_args(const nlohmann::json& args);
SaveDialogRequest save_request_from_args(const nlohmann::json& args);
/// dialog.open's options: title, defaultPath, directory, multiple, filters.
OpenDialogRequest open_request_from_args(const nlohmann::json& args);

/// The optional string argument `key`; a message when it has another type.
Result<std::optional<std::string>> optional_string(const nlohmann::json& args, const char* key,
                                                   std::string_view operation);
/// The string argument `key`; a message when it is missing or not a string.
Result<std::string> required_string(const nlohmann::json& args, const char* key,
                                    std::string_view operation);

}  // namespace shell
