#include "shell/gtk/page_arguments.hpp"

#include <algorithm>
#include <string_view>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

/// The text of a string under "bytes" that JSON holds without escapes (Base64
/// does), or null.
GCharPtr plain_bytes(JSCValue* args) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(args, "bytes"));
    if (!value || !jsc_value_is_string(value.get())) return nullptr;
    GCharPtr text(jsc_value_to_string(value.get()));
    if (!text) return nullptr;
    const bool plain = std::ranges::none_of(std::string_view(text.get()), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    return plain ? std::move(text) : nullptr;
}

}  // namespace

std::optional<std::string> page_arguments_json(JSCValue* args) {
    GCharPtr bytes = plain_bytes(args);
    if (bytes && !jsc_value_object_delete_property(args, "bytes")) bytes.reset();
    GCharPtr rest(jsc_value_to_json(args, 0));
    if (!rest) return std::nullopt;
    const std::string_view others(rest.get());
    if (!bytes) return std::string(others);
    // `others` is the text of an object: "{}" or "{...}".
    if (!others.starts_with('{')) return std::nullopt;
    const std::string_view text(bytes.get());
    constexpr std::string_view head = "{\"bytes\":\"";
    std::string json;
    json.reserve(head.size() + text.size() + others.size() + 2);
    json += head;
    json += text;
    json += '"';
    if (others != "{}") json += ',';
    json += others.substr(1);
    return json;
}

}  // namespace shell::gtk
