/*
 * Turns the JSON arguments that pages send into shell requests and window definitions, and turns
 * shell values back into JSON answers. New windows' addresses pass through page_from_url, and the
 * opener's addresses pass through check_openable_url. window_definition_from_options chains
 * required_string, optional_string and the typed readers, and returns at the first bad argument
 * with a message naming it. The dialog readers are lenient instead: members that are missing or of
 * another type become empty text or false, or are dropped. mime_type_for_path picks an embedded
 * file's content type by its extension.
 */
#include "shell/page_options.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "shell/json_args.hpp"

namespace shell {
namespace {

// Casting to unsigned char before std::tolower keeps bytes above 127 out of undefined behaviour;
// the lowering is bytewise, so only ASCII letters change.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string type_error(std::string_view operation, const char* key, std::string_view expected) {
    return std::string("invalid argument `") + key + "` for " + std::string(operation) +
           ": expected " + std::string(expected);
}

// Optional typed members: missing or null mean "not given".
Status read_number(const nlohmann::json& args, const char* key, std::string_view op, double& out) {
    // A wrong type is an error, while a missing or null member leaves `out` untouched, so the
    // caller's default survives.
    auto number = read_optional_number_arg(args, key);
    if (!number) return std::unexpected(type_error(op, key, "a number"));
    if (*number) out = **number;
    return {};
}

Status read_bool(const nlohmann::json& args, const char* key, std::string_view op, bool& out) {
    auto flag = read_optional_bool_arg(args, key);
    if (!flag) return std::unexpected(type_error(op, key, "true or false"));
    if (*flag) out = **flag;
    return {};
}

// A member of another type counts as missing and gets the fallback, with no error.
std::string string_or(const nlohmann::json& args, const char* key, std::string fallback) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

}  // namespace

std::string page_address(std::string_view page) {
    std::string address(page_origin);
    if (!page.starts_with('/')) address += '/';
    address += page;
    return address;
}

Result<std::string> page_from_url(std::string_view url) {
    std::string_view rest = url;
    const std::string origin = std::string(page_origin) + "/";
    if (lower(rest.substr(0, origin.size())) == origin) {
        rest.remove_prefix(origin.size());
    } else if (rest.find(':') != std::string_view::npos &&
               rest.find(':') < std::min(rest.find('/'), rest.find('?'))) {
        return std::unexpected("a window can only show the program's own pages, not " +
                               std::string(url));
    } else if (rest.starts_with("//")) {
        // "//host/page" is a scheme-relative address to another host, so it is refused like a full
        // one.
        return std::unexpected("a window can only show the program's own pages, not " +
                               std::string(url));
    }
    while (rest.starts_with("./")) rest.remove_prefix(2);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // An empty path, or one holding only a query or fragment, means the main page: "/?x" becomes
    // "index.html?x".
    if (rest.empty() || rest.starts_with('?') || rest.starts_with('#')) {
        return "index.html" + std::string(rest);
    }
    return std::string(rest);
}

Result<WindowDefinition> window_definition_from_options(const nlohmann::json& args) {
    constexpr std::string_view op = "webview.create";
    if (!args.is_object()) return std::unexpected("webview.create needs an object of options");
    auto label = required_string(args, "label", op);
    if (!label) return std::unexpected(label.error());
    if (label->empty()) return std::unexpected(type_error(op, "label", "a non-empty text"));

    WindowDefinition def;
    def.label = *label;
    auto url = required_string(args, "url", op);
    if (!url) return std::unexpected(url.error());
    auto page = page_from_url(*url);
    if (!page) return std::unexpected(page.error());
    def.page = *page;
    if (auto title = optional_string(args, "title", op); !title) {
        return std::unexpected(title.error());
    } else if (*title) {
        def.title = **title;
    }

    Status status;
    // Both minimums start at -1 so that "not given" differs from any value a page can send; x and
    // y start at 0 but are used only when given.
    double min_w = -1, min_h = -1, x = 0, y = 0;
    // Presence is tested apart from the value, because 0 is a real coordinate and cannot stand for
    // "absent".
    bool has_x = args.contains("x") && !args["x"].is_null();
    bool has_y = args.contains("y") && !args["y"].is_null();
    // Each key is read straight into its target, so an absent key keeps the WindowDefinition
    // default (540 by 720 for the size).
    for (auto [key, target] : std::array<std::pair<const char*, double*>, 6>{{
             {"width", &def.size.width},
             {"height", &def.size.height},
             {"minWidth", &min_w},
             {"minHeight", &min_h},
             {"x", &x},
             {"y", &y},
         }}) {
        if (status = read_number(args, key, op, *target); !status)
            return std::unexpected(status.error());
    }
    // The sizes are checked after reading, so a given zero or negative width is refused, while the
    // defaults pass.
    if (def.size.width <= 0 || def.size.height <= 0) {
        return std::unexpected(
            "invalid argument `width`/`height` for webview.create: sizes must be positive");
    }
    // Giving one minimum is enough; the other is clamped to 0, so minWidth 300 alone gives
    // min_size {300, 0}.
    if (min_w >= 0 || min_h >= 0)
        def.min_size = LogicalSize{std::max(min_w, 0.0), std::max(min_h, 0.0)};
    // A lone x or y is refused rather than paired with 0.
    if (has_x != has_y) return std::unexpected("webview.create needs both `x` and `y`, or neither");
    if (has_x) def.position = LogicalPosition{x, y};

    for (auto [key, target] : std::array<std::pair<const char*, bool*>, 8>{{
             {"resizable", &def.resizable},
             {"decorations", &def.decorations},
             {"transparent", &def.transparent},
             {"shadow", &def.shadow},
             {"alwaysOnTop", &def.always_on_top},
             {"skipTaskbar", &def.skip_taskbar},
             {"focus", &def.focus},
             {"visible", &def.visible},
         }}) {
        if (status = read_bool(args, key, op, *target); !status)
            return std::unexpected(status.error());
    }
    auto parent = optional_string(args, "parent", op);
    if (!parent) return std::unexpected(parent.error());
    // A missing or null "parent" leaves the window without a parent.
    def.parent = *parent;
    return def;
}

// No colon gives an empty scheme, which matches none of the allowed ones and is refused.
Status check_openable_url(std::string_view url) {
    const auto colon = url.find(':');
    const std::string scheme =
        colon == std::string_view::npos ? std::string() : lower(url.substr(0, colon));
    if (scheme == "http" || scheme == "https") {
        if (url.size() > colon + 3 && url.substr(colon + 1, 2) == "//") return {};
    } else if ((scheme == "mailto" || scheme == "tel") && url.size() > colon + 1) {
        return {};
    }
    return std::unexpected(
        "the address " + std::string(url) +
        " cannot be opened: only http, https, mailto and tel addresses are allowed");
}

std::string_view mime_type_for_path(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    }};
    // The extension comes from the last path segment only, so "v1.2/readme" has none and falls
    // back to octet-stream; the comparison ignores case, so "LOGO.PNG" is image/png.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string ext = lower(name.substr(dot + 1));
        for (const auto& [known, type] : types) {
            if (known == ext) return type;
        }
    }
    return "application/octet-stream";
}

nlohmann::json position_json(PhysicalPosition position) {
    return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json size_json(PhysicalSize size) {
    return {{"width", size.width}, {"height", size.height}};
}

// Gives {name, position, size, workArea: {position, size}, scaleFactor}, with positions and sizes
// in physical pixels.
nlohmann::json monitor_json(const Monitor& monitor) {
    return {
        {"name", monitor.name},
        {"position", position_json(monitor.frame.position)},
        {"size", size_json(monitor.frame.size)},
        {"workArea",
         {{"position", position_json(monitor.work_area.position)},
          {"size", size_json(monitor.work_area.size)}}},
        {"scaleFactor", monitor.scale_factor},
    };
}

ConfirmRequest confirm_request_from_args(const nlohmann::json& args) {
    ConfirmRequest request;
    request.message = string_or(args, "message", "");
    request.title = string_or(args, "title", "");
    request.ok_label = string_or(args, "okLabel", "");
    request.cancel_label = string_or(args, "cancelLabel", "");
    request.kind = string_or(args, "kind", "");
    return request;
}

namespace {

// Non-object entries are skipped, and so are extensions that are empty or not strings; a filter
// left with no extension is dropped whole rather than sent as a filter that matches nothing.
std::vector<SaveDialogRequest::Filter> filters_from_args(const nlohmann::json& args) {
    std::vector<SaveDialogRequest::Filter> result;
    auto filters = args.find("filters");
    if (filters != args.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            if (!f.is_object()) continue;
            SaveDialogRequest::Filter filter;
            filter.name = string_or(f, "name", "");
            auto extensions = f.find("extensions");
            if (extensions != f.end() && extensions->is_array()) {
                for (const auto& e : *extensions) {
                    if (e.is_string() && !e.get<std::string>().empty())
                        filter.extensions.push_back(e.get<std::string>());
                }
            }
            if (!filter.extensions.empty()) result.push_back(std::move(filter));
        }
    }
    return result;
}

// True only for a JSON true; missing, null or any other type counts as false.
bool bool_or(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

SaveDialogRequest save_request_from_args(const nlohmann::json& args) {
    SaveDialogRequest request;
    request.title = string_or(args, "title", "");
    request.default_path = string_or(args, "defaultPath", "");
    request.filters = filters_from_args(args);
    return request;
}

OpenDialogRequest open_request_from_args(const nlohmann::json& args) {
    OpenDialogRequest request;
    request.title = string_or(args, "title", "");
    request.default_path = string_or(args, "defaultPath", "");
    request.directory = bool_or(args, "directory");
    request.multiple = bool_or(args, "multiple");
    request.filters = filters_from_args(args);
    return request;
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& args, const char* key,
                                                   std::string_view operation) {
    auto text = read_optional_string_arg(args, key);
    // Only a value of another type is an error; a missing member gives an empty optional.
    if (!text) return std::unexpected(type_error(operation, key, "a text"));
    return std::move(*text);
}

Result<std::string> required_string(const nlohmann::json& args, const char* key,
                                    std::string_view operation) {
    auto text = read_string_arg(args, key, NullArg::missing);
    if (text) return std::move(*text);
    // A missing argument gets its own message; every other problem is reported as the wrong type.
    if (text.error().kind == ArgProblem::Kind::missing) {
        return std::unexpected(std::string("missing argument `") + key + "` for " +
                               std::string(operation));
    }
    return std::unexpected(type_error(operation, key, "a text"));
}

}  // namespace shell
