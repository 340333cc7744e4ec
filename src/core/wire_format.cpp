#include "core/wire_format.hpp"

#include "core/command_args.hpp"

namespace quillmere {
namespace {

using nlohmann::json;

/// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest says it.
std::string without_exception_tag(const std::string& message) {
    if (!message.empty() && message.front() == '[') {
        const auto end = message.find("] ");
        if (end != std::string::npos) return message.substr(end + 2);
    }
    return message;
}

/// True when the text can be written between quotes as it is: printable ASCII
/// without quote or backslash, as a "data:" address is.
bool needs_no_escaping(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

shell::Result<json> parse_command_args(std::string_view command, std::string_view args_json) {
    const std::string command_name(command);
    // The argument being read when the parser stops, so that a number
    // beyond the range of a double ({"id":1e400}) is reported against it.
    std::string member;
    const json::parser_callback_t note_member = [&](int depth, json::parse_event_t event,
                                                    json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) member = parsed.get<std::string>();
        return true;
    };
    try {
        return json::parse(args_json, note_member);
    } catch (const json::parse_error& error) {
        return std::unexpected("invalid JSON arguments for command `" + command_name +
                               "`: " + without_exception_tag(error.what()));
    } catch (const json::out_of_range&) {
        if (member.empty()) {
            return std::unexpected("invalid args for command `" + command_name +
                                   "`: a number is out of range");
        }
        return arg_error(member, command_name, "the number is out of range");
    }
}

bool write_answer_json(const Answer& answer, const std::function<bool(std::string_view)>& write) {
    if (const auto raw = raw_json_of(answer)) return write(*raw);
    if (answer.is_string() && needs_no_escaping(answer.get_ref<const std::string&>())) {
        return write("\"") && write(answer.get_ref<const std::string&>()) && write("\"");
    }
    return write(answer_to_json_text(answer));
}

std::string answer_to_json_text(const Answer& answer) {
    if (const auto raw = raw_json_of(answer)) return std::string(*raw);
    // A picture's address is megabytes long; the library's writer checks every
    // byte as UTF-8, which the common case does not need.
    if (answer.is_string() && needs_no_escaping(answer.get_ref<const std::string&>())) {
        const auto& text = answer.get_ref<const std::string&>();
        std::string out;
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    }
    return answer.dump(-1, ' ', false, Answer::error_handler_t::replace);
}

}  // namespace quillmere
