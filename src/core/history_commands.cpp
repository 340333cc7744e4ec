#include "core/history_commands.hpp"

#include <optional>

#include "content/excerpt.hpp"
#include "core/app_state.hpp"
#include "core/command_args.hpp"
#include "core/sync_runner.hpp"

namespace quillmere {
namespace {

using shell::Result;

std::optional<std::unexpected<std::string>> refuse_other_windows(const CommandRequest& request) {
    if (request.caller.label() == "main") return std::nullopt;
    return std::unexpected("command `" + request.name + "` is not allowed for window " + request.caller.label());
}

Answer note_answer(const models::Note& note) { return Answer(note); }

/// Runs `work` on the store with its lock held, for exactly that call.
template <typename Work>
auto with_store(AppState& state, Work&& work) -> decltype(work(std::declval<db::Database&>())) {
    auto db = state.db();
    if (!db) return std::unexpected(db.error());
    return work(**db);
}

Result<Answer> list_note_versions(shell::Application&, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto versions = with_store(state, [&](db::Database& db) { return db.list_note_versions(*id); });
    if (!versions) return std::unexpected(versions.error());
    Answer list = Answer::array();
    for (std::size_t i = 0; i < versions->size(); ++i) {
        const db::NoteVersion& version = (*versions)[i];
        // The change from the next older kept version; the oldest has none.
        Answer delta = nullptr;
        if (i + 1 < versions->size()) delta = version.size - (*versions)[i + 1].size;
        list.push_back(Answer{{"version", version.version},
                              {"savedAt", version.saved_at},
                              {"title", version.title},
                              {"size", version.size},
                              {"sizeDelta", delta}});
    }
    return list;
}

Result<Answer> get_note_version(shell::Application&, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto number = read_integer(request.args, "version", request.name);
    if (!number) return std::unexpected(number.error());
    auto version = with_store(state, [&](db::Database& db) { return db.get_note_version(*id, *number); });
    if (!version) return std::unexpected(version.error());
    return Answer{{"version", version->version},
                  {"savedAt", version->saved_at},
                  {"title", version->title},
                  {"content", version->content}};
}

Result<Answer> restore_note_version(shell::Application& app, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto number = read_integer(request.args, "version", request.name);
    if (!number) return std::unexpected(number.error());
    auto note = with_store(state, [&](db::Database& db) { return db.restore_note_version(*id, *number); });
    if (!note) return std::unexpected(note.error());
    // The other machines learn of the restored text as of any save.
    sync_after_commit(app, state, *id);
    return note_answer(*note);
}

Result<Answer> end_note_session(shell::Application&, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto ended = with_store(state, [&](db::Database& db) -> std::expected<void, std::string> {
        db.end_note_session(*id);
        return {};
    });
    if (!ended) return std::unexpected(ended.error());
    return Answer(nullptr);
}

Result<Answer> list_deleted_notes(shell::Application&, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto notes = with_store(state, [](db::Database& db) { return db.list_deleted_notes(); });
    if (!notes) return std::unexpected(notes.error());
    Answer list = Answer::array();
    for (const db::DeletedNote& deleted : *notes) {
        list.push_back(Answer{{"id", deleted.note.id},
                              {"title", deleted.note.title},
                              {"deletedAt", deleted.deleted_at},
                              {"excerpt", content::excerpt(deleted.note.content)}});
    }
    return list;
}

Result<Answer> restore_deleted_note(shell::Application& app, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto note = with_store(state, [&](db::Database& db) { return db.restore_deleted_note(*id); });
    if (!note) return std::unexpected(note.error());
    // The other machines learn of the restored text as of any save.
    sync_after_commit(app, state, *id);
    return note_answer(*note);
}

Result<Answer> erase_deleted_note(shell::Application&, AppState& state, const CommandRequest& request) {
    if (auto refused = refuse_other_windows(request)) return *refused;
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto erased = with_store(state, [&](db::Database& db) { return db.erase_deleted_note(*id); });
    if (!erased) return std::unexpected(erased.error());
    return Answer(nullptr);
}

}  // namespace

void add_history_commands(CommandTable& table) {
    table.add("list_note_versions", list_note_versions);
    table.add("get_note_version", get_note_version);
    table.add("restore_note_version", restore_note_version);
    table.add("end_note_session", end_note_session);
    table.add("list_deleted_notes", list_deleted_notes);
    table.add("restore_deleted_note", restore_deleted_note);
    table.add("erase_deleted_note", erase_deleted_note);
}

}  // namespace quillmere
