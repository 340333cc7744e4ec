#include "core/commands.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/backlinks.hpp"
#include "core/window_commands.hpp"
#include "export/export_notes.hpp"
#include "images/local_opener.hpp"
#include "images/pasted_images.hpp"
#include "images/raw_json.hpp"
#include "images/text.hpp"

namespace quillmere {
namespace {

using nlohmann::json;
using shell::Result;

template <typename T>
using Arg = std::expected<T, std::string>;

std::string type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "an integer";
        case json::value_t::number_float:
            return "a number with a fraction";
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "an array";
        case json::value_t::object:
            return "an object";
        default:
            return "a binary value";
    }
}

std::unexpected<std::string> arg_error(std::string_view key, std::string_view command,
                                       std::string_view why) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + std::string(why));
}

std::unexpected<std::string> missing(std::string_view key, std::string_view command) {
    return arg_error(key, command, "missing required key " + std::string(key));
}

Arg<std::int64_t> read_id(const json& args, std::string_view command) {
    const auto found = args.find("id");
    if (found == args.end()) return missing("id", command);
    const json& value = *found;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return arg_error("id", command,
                     "expected an integer that fits a signed 64-bit integer, got " +
                         (value.is_number() ? value.dump() : type_name(value)));
}

Arg<std::string> read_string(const json& args, std::string_view key, std::string_view command) {
    const auto found = args.find(key);
    if (found == args.end()) return missing(key, command);
    if (!found->is_string())
        return arg_error(key, command, "expected a string, got " + type_name(*found));
    return found->get<std::string>();
}

/// A file name or path: a string without NUL. A NUL would cut the path short at
/// the system call, so that another file than the one named would be used.
Arg<std::string> read_path(const json& args, std::string_view key, std::string_view command) {
    auto text = read_string(args, key, command);
    if (text && text->find('\0') != std::string::npos) {
        return arg_error(key, command, "a file name or path cannot contain a NUL character");
    }
    return text;
}

/// Missing and null both mean "no value".
Arg<std::optional<std::string>> read_optional_string(const json& args, std::string_view key,
                                                     std::string_view command) {
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) {
        return arg_error(key, command, "expected a string or null, got " + type_name(*found));
    }
    return std::optional<std::string>(found->get<std::string>());
}

Arg<std::vector<std::uint8_t>> read_bytes(const json& args, std::string_view command) {
    const auto found = args.find("bytes");
    if (found == args.end()) return missing("bytes", command);
    if (!found->is_array()) {
        return arg_error("bytes", command,
                         "expected an array of integers from 0 to 255, got " + type_name(*found));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& element = (*found)[i];
        const bool in_range =
            (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) ||
            (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
             element.get<std::int64_t>() <= 255);
        if (!in_range) {
            return arg_error("bytes", command,
                             "element " + std::to_string(i) + " is " +
                                 (element.is_number() ? element.dump() : type_name(element)) +
                                 ", not an integer from 0 to 255");
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return bytes;
}

template <typename T>
Result<json> to_answer(std::expected<T, std::string>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return json(nullptr);
    } else {
        return json(std::move(*result));  // a picture's address is megabytes long
    }
}

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The note commands: arguments first, then the store's lock for exactly one
// store operation, released before the answer is built.

Result<json> list_notes(shell::Application&, AppState& state,
                        const shell::CommandRequest& request) {
    auto query = read_optional_string(request.args, "query", request.name);
    if (!query) return std::unexpected(query.error());
    std::expected<std::vector<models::Note>, std::string> notes;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        notes = (*db)->list_notes(as_view(*query));
    }
    return to_answer(std::move(notes));
}

Result<json> create_note(shell::Application&, AppState& state, const shell::CommandRequest&) {
    std::expected<models::Note, std::string> note;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        note = (*db)->create_note();
    }
    return to_answer(std::move(note));
}

Result<json> save_note(shell::Application&, AppState& state, const shell::CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto title = read_string(request.args, "title", request.name);
    if (!title) return std::unexpected(title.error());
    auto content = read_string(request.args, "content", request.name);
    if (!content) return std::unexpected(content.error());
    std::expected<models::Note, std::string> note;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        note = (*db)->save_note(*id, *title, *content);
    }
    return to_answer(std::move(note));
}

Result<json> delete_note(shell::Application&, AppState& state,
                         const shell::CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    std::expected<void, std::string> deleted;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        deleted = (*db)->delete_note(*id);
    }
    return to_answer(std::move(deleted));
}

/// Only the main window shows what links to the open note; the preview page
/// has no use for the whole store's links.
Result<json> list_backlinks(shell::Application&, AppState& state,
                            const shell::CommandRequest& request) {
    if (request.caller.label() != "main") {
        return std::unexpected("command `" + request.name + "` is not allowed for window " +
                               request.caller.label());
    }
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    std::expected<std::vector<Backlink>, std::string> links;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        links = find_backlinks(**db, *id);
    }
    return to_answer(std::move(links));
}

// The picture commands.

struct SaveImageArgs {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> extension;
};

Result<json> run_save_pasted_image(AppState& state, const SaveImageArgs& args) {
    return to_answer(images::save_pasted_image(state.data_folder(), args.bytes, as_view(args.extension)));
}

Result<json> save_pasted_image(shell::Application&, AppState& state,
                               const shell::CommandRequest& request) {
    auto bytes = read_bytes(request.args, request.name);
    if (!bytes) return std::unexpected(bytes.error());
    auto extension = read_optional_string(request.args, "extension", request.name);
    if (!extension) return std::unexpected(extension.error());
    return run_save_pasted_image(state, {std::move(*bytes), std::move(*extension)});
}

/// The fast road for save_pasted_image: bytes scanned from the text, the other
/// members checked by the JSON library. nullopt whenever anything is unusual;
/// the caller then parses the whole text, which reports the precise error.
std::optional<SaveImageArgs> scan_save_image_args(std::string_view text) {
    SaveImageArgs args;
    bool have_bytes = false;
    const bool shaped =
        images::for_each_member(text, [&](const std::string& key, std::string_view value) {
            if (key == "bytes") {
                auto bytes = images::scan_byte_array(value);
                if (!bytes) return false;
                args.bytes = std::move(*bytes);
                have_bytes = true;
                return true;
            }
            const json parsed = json::parse(value, nullptr, false);
            if (parsed.is_discarded()) return false;
            if (key == "extension") {
                if (parsed.is_string()) {
                    args.extension = parsed.get<std::string>();
                } else if (parsed.is_null()) {
                    args.extension.reset();
                } else {
                    return false;
                }
            }
            return true;
        });
    if (!shaped || !have_bytes) return std::nullopt;
    return args;
}

Result<json> resolve_pasted_image(shell::Application&, AppState& state,
                                  const shell::CommandRequest& request) {
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    return to_answer(images::resolve_pasted_image(state.data_folder(), *filename));
}

Result<json> resolve_pasted_image_path(shell::Application&, AppState& state,
                                       const shell::CommandRequest& request) {
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    return to_answer(images::resolve_pasted_image_path(state.data_folder(), *filename));
}

/// A picture is written out only to a file the user chose in the program's own
/// save dialog during this run; a page cannot name any other place.
Result<json> export_pasted_image(shell::Application& app, AppState& state,
                                 const shell::CommandRequest& request) {
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    auto target = read_path(request.args, "targetPath", request.name);
    if (!target) return std::unexpected(target.error());
    const std::string_view trimmed = images::trim_white_space(*target);
    if (!trimmed.empty() && !app.chosen_in_dialog(std::string(trimmed))) {
        return std::unexpected(std::string(images::kUnchosenSavePath));
    }
    return to_answer(images::export_pasted_image(state.data_folder(), *filename, *target));
}

/// Every note as Markdown into a folder the user chose in the program's own
/// folder dialog during this run (a page cannot name another place), from the
/// main window only. Answers {"notes", "pictures", "missingPictures"}.
Result<json> export_notes(shell::Application& app, AppState& state,
                          const shell::CommandRequest& request) {
    if (request.caller.label() != "main") {
        return std::unexpected("command `" + request.name + "` is not allowed for window " +
                               request.caller.label());
    }
    auto target = read_path(request.args, "targetPath", request.name);
    if (!target) return std::unexpected(target.error());
    if (!app.chosen_in_dialog(*target)) {
        return std::unexpected(std::string("导出文件夹无效：请在对话框中选择文件夹"));
    }
    std::expected<std::vector<models::Note>, std::string> notes;
    {
        auto db = state.db();
        if (!db) return std::unexpected(db.error());
        notes = (*db)->list_notes(std::nullopt);
    }
    if (!notes) return std::unexpected(notes.error());
    auto images_dir = images::pasted_images_dir(state.data_folder());
    if (!images_dir) return std::unexpected(images_dir.error());
    auto report = exporting::export_notes(*notes, *images_dir, *target);
    if (!report) return std::unexpected(report.error());
    return json{{"notes", report->notes},
                {"pictures", report->pictures},
                {"missingPictures", report->missing_pictures}};
}

Result<json> open_local_path(shell::Application& app, AppState&, const shell::CommandRequest& request) {
    auto path = read_path(request.args, "path", request.name);
    if (!path) return std::unexpected(path.error());
    return to_answer(images::open_local_path(app, *path));
}

/// Runs `work`, turning an escaping exception into the command's message.
template <typename F>
Result<json> guarded(std::string_view name, F&& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        return std::unexpected("command `" + std::string(name) + "` failed unexpectedly");
    }
}

std::unexpected<std::string> unknown_command(std::string_view name) {
    return std::unexpected("unknown command: " + std::string(name));
}

/// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest says it.
std::string without_exception_tag(const std::string& message) {
    if (!message.empty() && message.front() == '[') {
        const auto end = message.find("] ");
        if (end != std::string::npos) return message.substr(end + 2);
    }
    return message;
}

// A Note's keys come first in this order; other keys follow sorted.
constexpr std::string_view kKeyOrder[] = {"id", "title", "content", "createdAt", "updatedAt"};

nlohmann::ordered_json ordered(const json& value) {
    if (value.is_array()) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& element : value) array.push_back(ordered(element));
        return array;
    }
    if (!value.is_object()) return nlohmann::ordered_json(value);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (std::string_view key : kKeyOrder) {
        const auto found = value.find(key);
        if (found != value.end()) object[std::string(key)] = ordered(*found);
    }
    for (const auto& [key, element] : value.items()) {
        if (!object.contains(key)) object[key] = ordered(element);
    }
    return object;
}

}  // namespace

CommandTable make_command_table() {
    CommandTable table;
    table.add("list_notes", list_notes);
    table.add("create_note", create_note);
    table.add("save_note", save_note);
    table.add("delete_note", delete_note);
    table.add("list_backlinks", list_backlinks);
    table.add("export_notes", export_notes);
    table.add("save_pasted_image", save_pasted_image);
    table.add("resolve_pasted_image", resolve_pasted_image);
    table.add("resolve_pasted_image_path", resolve_pasted_image_path);
    table.add("export_pasted_image", export_pasted_image);
    table.add("open_local_path", open_local_path);
    add_window_commands(table);
    return table;
}

CommandHandler::CommandHandler(AppState& state) : m_state(state), m_table(make_command_table()) {}

Result<json> CommandHandler::handle(shell::Application& app,
                                    const shell::CommandRequest& request) const {
    const CommandFn* command = m_table.find(request.name);
    if (command == nullptr) return unknown_command(request.name);
    return guarded(request.name, [&]() -> Result<json> {
        if (request.args.is_null()) {
            const json empty = json::object();
            return (*command)(app, m_state,
                              shell::CommandRequest{request.name, empty, request.caller});
        }
        if (!request.args.is_object()) {
            return std::unexpected("invalid args for command `" + request.name +
                                   "`: expected a JSON object, got " + type_name(request.args));
        }
        return (*command)(app, m_state, request);
    });
}

Result<json> CommandHandler::handle_text(shell::Application& app, shell::Window& caller,
                                         std::string_view name, std::string_view args_json) const {
    const std::string command_name(name);
    if (m_table.find(command_name) == nullptr) return unknown_command(name);
    return guarded(name, [&]() -> Result<json> {
        if (command_name == "save_pasted_image") {
            if (auto args = scan_save_image_args(args_json)) return run_save_pasted_image(m_state, *args);
        }
        // The argument being read when the parser stops, so that a number
        // beyond the range of a double ({"id":1e400}) is reported against it.
        std::string member;
        const json::parser_callback_t note_member = [&](int depth, json::parse_event_t event,
                                                        json& parsed) {
            if (depth == 1 && event == json::parse_event_t::key) member = parsed.get<std::string>();
            return true;
        };
        json args;
        try {
            args = json::parse(args_json, note_member);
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
        return handle(app, shell::CommandRequest{command_name, args, caller});
    });
}

Result<json> CommandHandler::handle_message(shell::Application& app, shell::Window& caller,
                                            std::string_view message_json) const {
    auto message = split_bridge_message(message_json);
    if (!message) return std::unexpected(message.error());
    if (message->kind != "command") {
        return std::unexpected("not a command message: kind is \"" + message->kind + "\"");
    }
    return handle_text(app, caller, message->name, message->args);
}

shell::CommandHandler make_command_handler(AppState& state) {
    auto handler = std::make_shared<const CommandHandler>(state);
    return [handler](shell::Application& app, const shell::CommandRequest& request) {
        return handler->handle(app, request);
    };
}

Result<BridgeMessage> split_bridge_message(std::string_view message_json) {
    BridgeMessage message;
    message.args = "{}";
    std::string problem;
    const bool shaped =
        images::for_each_member(message_json, [&](const std::string& key, std::string_view value) {
            if (key == "args") {
                message.args = value;
                return true;
            }
            if (key != "kind" && key != "name") return true;
            const json parsed = json::parse(value, nullptr, false);
            if (!parsed.is_string()) {
                problem = "\"" + key + "\" must be a string";
                return false;
            }
            (key == "kind" ? message.kind : message.name) = parsed.get<std::string>();
            return true;
        });
    if (!shaped) {
        return std::unexpected("malformed message from the page" +
                               (problem.empty() ? std::string() : ": " + problem));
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

bool write_answer_json(const json& answer, const std::function<bool(std::string_view)>& write) {
    if (answer.is_string() && needs_no_escaping(answer.get_ref<const std::string&>())) {
        return write("\"") && write(answer.get_ref<const std::string&>()) && write("\"");
    }
    return write(answer_to_json_text(answer));
}

std::string answer_to_json_text(const json& answer) {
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
    if (answer.is_structured()) {
        return ordered(answer).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quillmere
