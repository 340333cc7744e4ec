/*
 * Builds the table of note, picture and deferred commands and runs requests against it by name.
 * The text entry points look a command up, read its argument text with the reader its traits name,
 * then pass a CommandRequest to handle or run_deferred. with_checked_request turns null arguments
 * into {} and enforces main-window-only; guarded turns any exception into the answer's message.
 * Note commands read every argument before touching the store through AppState::with_store, and
 * the writing ones start sync only after a successful store call. Deferred commands receive a
 * wrapped callback that passes on at most one answer.
 */
#include "core/commands.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/backlinks.hpp"
#include "core/command_args.hpp"
#include "core/history_commands.hpp"
#include "core/note_query_commands.hpp"
#include "core/picture_args.hpp"
#include "core/raw_json.hpp"
#include "core/sync_commands.hpp"
#include "core/sync_runner.hpp"
#include "core/window_commands.hpp"
#include "core/wire_format.hpp"
#include "desktop/main_window.hpp"
#include "export/export_notes.hpp"
#include "images/local_opener.hpp"
#include "images/pasted_images.hpp"
#include "images/text.hpp"

namespace quillmere {
namespace {

using nlohmann::json;
using shell::Result;

// Borrows the optional's text: the view is valid only while the source optional lives, which spans
// the store call in each command below.
std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The note commands: arguments first, then exactly one store operation, done
// before the answer is built.

Result<Answer> list_notes(shell::Application&, AppState& state, const CommandRequest& request) {
    // A missing or null query reaches list_notes as nullopt.
    auto query = read_optional_string(request.args, "query", request.name);
    if (!query) return std::unexpected(query.error());
    return to_answer(
        state.with_store([&](db::Database& db) { return db.list_notes(as_view(*query)); }));
}

Result<Answer> create_note(shell::Application&, AppState& state, const CommandRequest&) {
    // No argument is read; any argument object passes, since only the object check in
    // with_checked_request applies.
    return to_answer(state.with_store([](db::Database& db) { return db.create_note(); }));
}

Result<Answer> save_note(shell::Application& app, AppState& state, const CommandRequest& request) {
    // All three arguments are checked before the store is touched, so a bad title or content
    // leaves the note as it was.
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto title = read_string(request.args, "title", request.name);
    if (!title) return std::unexpected(title.error());
    auto content = read_string(request.args, "content", request.name);
    if (!content) return std::unexpected(content.error());
    auto note =
        state.with_store([&](db::Database& db) { return db.save_note(*id, *title, *content); });
    // Sync hears of the id only when the save succeeded; a failed save answers its error without
    // syncing.
    if (note) sync_after_commit(app, state, *id);
    return to_answer(std::move(note));
}

Result<Answer> delete_note(shell::Application& app, AppState& state,
                           const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto deleted = state.with_store([&](db::Database& db) { return db.delete_note(*id); });
    // As in save_note, sync runs only after the delete succeeded.
    if (deleted) sync_after_commit(app, state, *id);
    return to_answer(std::move(deleted));
}

/// Whether notes can be saved: {"readOnly", "reason"}. A store opened
/// read-only (a full disk, a read-only folder) first tries to open for
/// writing again, so the answer says how things are now.
Result<Answer> store_status(shell::Application&, AppState& state, const CommandRequest&) {
    return state.with_store([](db::Database& db) {
        (void)db.try_writable();
        const bool read_only = db.read_only();
        // The reason is null while writable, so the page always receives both keys.
        return Answer{{"readOnly", read_only},
                      {"reason", read_only ? Answer(db.read_only_reason()) : Answer(nullptr)}};
    });
}

/// Only the main window shows what links to the open note; the preview page
/// has no use for the whole store's links.
Result<Answer> list_backlinks(shell::Application&, AppState& state, const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    return to_answer(state.with_store([&](db::Database& db) { return find_backlinks(db, *id); }));
}

// The picture commands.

/// The bytes come as read_picture_args left them (see picture_args.hpp).
Result<Answer> save_pasted_image(shell::Application&, AppState& state,
                                 const CommandRequest& request) {
    // Storage handed to read_picture_bytes; it lives until the save below has returned.
    std::vector<std::uint8_t> decoded;
    auto bytes = read_picture_bytes(request.args, request.name, decoded);
    if (!bytes) return std::unexpected(bytes.error());
    auto extension = read_optional_string(request.args, "extension", request.name);
    if (!extension) return std::unexpected(extension.error());
    return to_answer(images::save_pasted_image(state.data_folder(), *bytes, as_view(*extension)));
}

Result<Answer> resolve_pasted_image(shell::Application&, AppState& state,
                                    const CommandRequest& request) {
    // read_path refuses a filename containing NUL before the images code sees it.
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    return to_answer(images::resolve_pasted_image(state.data_folder(), *filename));
}

Result<Answer> resolve_pasted_image_path(shell::Application&, AppState& state,
                                         const CommandRequest& request) {
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    return to_answer(images::resolve_pasted_image_path(state.data_folder(), *filename));
}

/// A picture is written out only to a file the user chose in the program's own
/// save dialog during this run; a page cannot name any other place.
Result<Answer> export_pasted_image(shell::Application& app, AppState& state,
                                   const CommandRequest& request) {
    auto filename = read_path(request.args, "filename", request.name);
    if (!filename) return std::unexpected(filename.error());
    auto target = read_path(request.args, "targetPath", request.name);
    if (!target) return std::unexpected(target.error());
    // Only the trimmed target is compared with the dialog's choices, while export_pasted_image
    // receives it untrimmed. An empty or all-white-space target skips the dialog check and is left
    // to export_pasted_image.
    const std::string_view trimmed = images::trim_white_space(*target);
    if (!trimmed.empty() && !app.chosen_in_dialog(std::string(trimmed))) {
        return std::unexpected(std::string(images::kUnchosenSavePath));
    }
    return to_answer(images::export_pasted_image(state.data_folder(), *filename, *target));
}

/// Every note as Markdown into a folder the user chose in the program's own
/// folder dialog during this run (a page cannot name another place), from the
/// main window only. Answers {"notes", "pictures", "missingPictures",
/// "refusedPictures", "removed", "conflicts": [{"file", "written"}]}.
Result<Answer> export_notes(shell::Application& app, AppState& state,
                            const CommandRequest& request) {
    auto target = read_path(request.args, "targetPath", request.name);
    if (!target) return std::unexpected(target.error());
    // Unlike export_pasted_image, the target is compared untrimmed, and an empty one is not
    // exempted from the check.
    if (!app.chosen_in_dialog(*target)) {
        return std::unexpected(std::string("导出文件夹无效：请在对话框中选择文件夹"));
    }
    // All notes are read in one store call, unfiltered, before any file is written.
    auto notes = state.with_store([](db::Database& db) { return db.list_notes(std::nullopt); });
    if (!notes) return std::unexpected(notes.error());
    auto report = exporting::export_notes(*notes, state.data_folder(), *target);
    if (!report) return std::unexpected(report.error());
    json conflicts = json::array();
    for (const auto& conflict : report->conflicts) {
        conflicts.push_back({{"file", conflict.file}, {"written", conflict.written}});
    }
    // Answer keeps insertion order, so the page receives these keys in the alphabetical order
    // written here.
    return Answer{{"conflicts", std::move(conflicts)},
                  {"missingPictures", report->missing_pictures},
                  {"notes", report->notes},
                  {"pictures", report->pictures},
                  {"refusedPictures", report->refused_pictures},
                  {"removed", report->removed}};
}

/// Answers once the system's opener has ended: null, or its failure with what
/// it wrote to its error output.
void open_local_path(shell::Application& app, AppState&, const CommandRequest& request,
                     CommandDone done) {
    // An argument error answers through done at once, and the opener is never started.
    auto path = read_path(request.args, "path", request.name);
    if (!path) {
        done(std::unexpected(path.error()));
        return;
    }
    // done moves into the opener's callback, so from here on only that callback can answer.
    images::open_local_path(app, *path,
                            [done = std::move(done)](std::expected<void, std::string> opened) {
                                done(to_answer(std::move(opened)));
                            });
}

/// Runs `work`, turning an escaping exception into the command's message.
template <typename F>
Result<Answer> guarded(std::string_view name, F&& work) {
    // An exception derived from std::exception answers with its own text, without the command's
    // name; any other thrown value gets the generic message that names the command.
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

std::string not_an_object(const CommandRequest& request) {
    return "invalid args for command `" + request.name + "`: expected a JSON object, got " +
           type_name(request.args);
}

/// Reads the argument text the way the table says for `command`.
Result<json> read_args(const Command& command, std::string_view name, std::string_view text) {
    // A reader named in the table's traits takes priority; otherwise the JSON library parses the
    // whole text.
    if (command.traits.read_args != nullptr) return command.traits.read_args(name, text);
    return parse_command_args(name, text);
}

/// Calls `run` with the request as a command sees it: null arguments as {},
/// any other arguments that are not an object refused, and a command of the
/// main window refused for every other window.
template <typename Run>
auto with_checked_request(const Command& command, const CommandRequest& request, Run&& run)
    -> decltype(run(request)) {
    // Static, so the reference that checked holds never outlives its object, and the empty object
    // is built only once.
    static const json empty = json::object();
    // For example, null arguments become {}, so a command reading an optional key sees it as
    // missing, while arguments of [1] fail at the next line.
    const CommandRequest checked{request.name, request.args.is_null() ? empty : request.args,
                                 request.caller};
    if (!checked.args.is_object()) return std::unexpected(not_an_object(request));
    // The object check comes first, so a non-object sent from another window gets the argument
    // message rather than the window refusal.
    if (command.traits.main_window_only && request.caller.label() != desktop::kMainWindowLabel) {
        return std::unexpected("command `" + request.name + "` is not allowed for window " +
                               request.caller.label());
    }
    return run(checked);
}

}  // namespace

CommandTable make_command_table() {
    CommandTable table;
    // Kept in step with ui/src/native/commands.json (checked by command_list_test).
    const CommandTraits reads{.read_only = true};
    const CommandTraits main_only{.main_window_only = true};
    table.add("list_notes", list_notes, reads);
    table.add("create_note", create_note);
    table.add("save_note", save_note);
    table.add("delete_note", delete_note);
    table.add("store_status", store_status);
    table.add("list_backlinks", list_backlinks, {.main_window_only = true, .read_only = true});
    table.add("export_notes", export_notes, main_only);
    // The picture reader replaces the full JSON parse for this command's possibly very large
    // argument text.
    table.add("save_pasted_image", save_pasted_image, {.read_args = read_picture_args});
    table.add("resolve_pasted_image", resolve_pasted_image, reads);
    table.add("resolve_pasted_image_path", resolve_pasted_image_path, reads);
    table.add("export_pasted_image", export_pasted_image);
    // Registered with add_deferred, so handle answers it only if the opener ends before
    // run_deferred returns.
    table.add_deferred("open_local_path", open_local_path);
    add_window_commands(table);
    add_sync_commands(table);
    add_history_commands(table);
    add_note_query_commands(table);
    return table;
}

CommandHandler::CommandHandler(AppState& state) : m_state(state), m_table(make_command_table()) {}

Result<Answer> CommandHandler::handle(shell::Application& app,
                                      const CommandRequest& request) const {
    const Command* command = m_table.lookup(request.name);
    if (command == nullptr) return unknown_command(request.name);
    if (command->run_deferred) {
        // Answered here only when the work ended before the command returned.
        std::optional<Result<Answer>> answered;
        // The callback records an answer given before run_deferred returns; when none came, the
        // caller receives the still-running message instead.
        run_deferred(app, *command, request,
                     [&answered](Result<Answer> answer) { answered = std::move(answer); });
        if (answered) return std::move(*answered);
        return std::unexpected("command `" + request.name +
                               "` is still running; its answer comes later");
    }
    // guarded sits outside with_checked_request, so an exception thrown from the check or from the
    // command becomes the message.
    return guarded(request.name, [&]() -> Result<Answer> {
        return with_checked_request(*command, request, [&](const CommandRequest& checked) {
            return command->run(app, m_state, checked);
        });
    });
}

void CommandHandler::run_deferred(shell::Application& app, const Command& command,
                                  const CommandRequest& request, CommandDone done) const {
    // Exactly one answer, whatever the command does: an exception after it
    // answered, or one before, is not a second answer.
    auto pending = std::make_shared<CommandDone>(std::move(done));
    // pending is shared, so every copy of once uses the same slot. The first call empties the slot
    // before calling, and any later call finds it empty and returns.
    CommandDone once = [pending](Result<Answer> answer) {
        if (!*pending) return;
        CommandDone call = std::move(*pending);
        *pending = nullptr;
        call(std::move(answer));
    };
    // A null answer here only means the command started; the real answer comes through once.
    auto started = guarded(request.name, [&]() -> Result<Answer> {
        return with_checked_request(command, request,
                                    [&](const CommandRequest& checked) -> Result<Answer> {
                                        command.run_deferred(app, m_state, checked, once);
                                        return Answer(nullptr);
                                    });
    });
    // A failed check or a thrown exception answers through once. If the command had already
    // answered, once drops this second answer.
    if (!started) once(std::unexpected(std::move(started.error())));
}

void CommandHandler::handle_later(shell::Application& app, shell::Window& caller,
                                  std::string_view name, std::string_view args_json,
                                  CommandDone done) const {
    const Command* command = m_table.lookup(name);
    // An unknown or immediate command is answered at once through handle_text, which also produces
    // the unknown-command message.
    if (command == nullptr || !command->run_deferred) {
        done(handle_text(app, caller, name, args_json));
        return;
    }
    const std::string command_name(name);
    // Declared outside the lambda so the parsed value outlives guarded; the request built below
    // holds it by reference, and deferred commands read their arguments before returning.
    std::optional<json> args;
    auto parsed = guarded(name, [&]() -> Result<Answer> {
        auto read = read_args(*command, command_name, args_json);
        if (!read) return std::unexpected(read.error());
        args = std::move(*read);
        return Answer(nullptr);
    });
    if (!parsed) {
        done(std::unexpected(std::move(parsed.error())));
        return;
    }
    // Reached only after a successful read, so args holds a value here.
    run_deferred(app, *command, CommandRequest{command_name, *args, caller}, std::move(done));
}

void CommandHandler::answer_later(shell::Application& app, shell::Window& caller,
                                  std::string_view name, std::string_view args_json,
                                  shell::CommandReply reply) const {
    // An error passes through as it is; a success is written as page text by answer_to_json_text,
    // which also hands raw JSON answers over unchanged.
    handle_later(app, caller, name, args_json, [reply = std::move(reply)](Result<Answer> answer) {
        if (!answer) {
            reply(std::unexpected(std::move(answer.error())));
            return;
        }
        reply(answer_to_json_text(*answer));
    });
}

Result<Answer> CommandHandler::handle_text(shell::Application& app, shell::Window& caller,
                                           std::string_view name,
                                           std::string_view args_json) const {
    const Command* command = m_table.lookup(name);
    if (command == nullptr) return unknown_command(name);
    // CommandRequest stores the name as a std::string, so the view is copied once and shared by
    // the reader and the request.
    const std::string command_name(name);
    return guarded(name, [&]() -> Result<Answer> {
        auto args = read_args(*command, command_name, args_json);
        if (!args) return std::unexpected(args.error());
        // handle looks the name up again and applies the request checks and the deferred handling
        // there.
        return handle(app, CommandRequest{command_name, *args, caller});
    });
}

Result<std::string> CommandHandler::answer_text(shell::Application& app, shell::Window& caller,
                                                std::string_view name,
                                                std::string_view args_json) const {
    // Errors from the lookup, the argument read or the command return unchanged; only a success is
    // written as text.
    auto answer = handle_text(app, caller, name, args_json);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return answer_to_json_text(*answer);
}

}  // namespace quillmere
