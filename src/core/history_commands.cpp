/*
 * Seven page commands for a note's saved versions and for the trash, each registered by
 * add_history_commands with the same main-window-only traits. Each handler reads the note id from
 * the request, plus a "version" integer where one is needed, and returns that argument error
 * before touching the store. The store work runs inside state.with_store, and any store error is
 * passed on unchanged. Only the two restore commands have a further step: once the store call
 * succeeds they call sync_after_commit with the note id, then answer with the restored note.
 */
#include "core/history_commands.hpp"

#include "content/excerpt.hpp"
#include "core/app_state.hpp"
#include "core/command_args.hpp"
#include "core/sync_runner.hpp"

namespace quillmere {
namespace {

using shell::Result;

Answer note_answer(const models::Note& note) { return Answer(note); }

Result<Answer> list_note_versions(shell::Application&, AppState& state,
                                  const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto versions = state.with_store([&](db::Database& db) { return db.list_note_versions(*id); });
    if (!versions) return std::unexpected(versions.error());
    // Each entry's size delta is its own size minus that of the entry after it, so the list is
    // read as newest first.
    Answer list = Answer::array();
    for (std::size_t i = 0; i < versions->size(); ++i) {
        const db::NoteVersion& version = (*versions)[i];
        // The change from the next older kept version; the oldest has none.
        Answer delta = nullptr;
        // For example, sizes 120, 100 and 90 give deltas 20, 10 and null.
        if (i + 1 < versions->size()) delta = version.size - (*versions)[i + 1].size;
        list.push_back(Answer{{"version", version.version},
                              {"savedAt", version.saved_at},
                              {"title", version.title},
                              {"size", version.size},
                              {"sizeDelta", delta}});
    }
    return list;
}

Result<Answer> get_note_version(shell::Application&, AppState& state,
                                const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    // The version number comes from the "version" key, so a request without it fails here before
    // the store is read.
    auto number = read_integer(request.args, "version", request.name);
    if (!number) return std::unexpected(number.error());
    auto version =
        state.with_store([&](db::Database& db) { return db.get_note_version(*id, *number); });
    if (!version) return std::unexpected(version.error());
    // The body is sent only for a single version; the listing carries sizes and titles alone.
    return Answer{{"version", version->version},
                  {"savedAt", version->saved_at},
                  {"title", version->title},
                  {"content", version->content}};
}

Result<Answer> restore_note_version(shell::Application& app, AppState& state,
                                    const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto number = read_integer(request.args, "version", request.name);
    if (!number) return std::unexpected(number.error());
    auto note =
        state.with_store([&](db::Database& db) { return db.restore_note_version(*id, *number); });
    if (!note) return std::unexpected(note.error());
    // The other machines learn of the restored text as of any save.
    sync_after_commit(app, state, *id);
    // The answer is the note as the store returned it after the restore, not the version's stored
    // copy.
    return note_answer(*note);
}

Result<Answer> end_note_session(shell::Application&, AppState& state,
                                const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    // The store call gives no value, so to_answer turns its success or error into the reply.
    return to_answer(state.with_store([&](db::Database& db) { db.end_note_session(*id); }));
}

Result<Answer> list_deleted_notes(shell::Application&, AppState& state, const CommandRequest&) {
    auto notes = state.with_store([](db::Database& db) { return db.list_deleted_notes(); });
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

Result<Answer> restore_deleted_note(shell::Application& app, AppState& state,
                                    const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    // Restoring from the trash needs only the id; the store returns the note as it now stands.
    auto note = state.with_store([&](db::Database& db) { return db.restore_deleted_note(*id); });
    if (!note) return std::unexpected(note.error());
    // The other machines learn of the restored text as of any save.
    sync_after_commit(app, state, *id);
    return note_answer(*note);
}

Result<Answer> erase_deleted_note(shell::Application&, AppState& state,
                                  const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    // Nothing is synced after an erase, unlike the two restores.
    return to_answer(
        state.with_store([&](db::Database& db) { return db.erase_deleted_note(*id); }));
}

}  // namespace

void add_history_commands(CommandTable& table) {
    // The history and the bin are the main window's alone.
    const CommandTraits main_only{.main_window_only = true};
    table.add("list_note_versions", list_note_versions, main_only);
    table.add("get_note_version", get_note_version, main_only);
    table.add("restore_note_version", restore_note_version, main_only);
    table.add("end_note_session", end_note_session, main_only);
    table.add("list_deleted_notes", list_deleted_notes, main_only);
    table.add("restore_deleted_note", restore_deleted_note, main_only);
    table.add("erase_deleted_note", erase_deleted_note, main_only);
}

}  // namespace quillmere
