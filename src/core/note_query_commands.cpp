#include "core/note_query_commands.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/app_state.hpp"
#include "core/command_args.hpp"
#include "desktop/main_window.hpp"

namespace quillmere {
namespace {

using shell::Result;

// Fewer queued notes than this are left to the next listing or search.
constexpr std::int64_t kBuildThreshold = 256;

/// A build in progress: how many notes waited when it began, the last
/// percentage sent, and the answers held back until it ends.
struct Build {
    std::int64_t total = 0;
    int percent = -1;
    std::vector<std::function<void()>> held;
};

/// The builds running, one per state at most (the main loop is the only reader).
std::map<const AppState*, Build>& builds() {
    static std::map<const AppState*, Build> running;
    return running;
}

void send_progress(shell::Application& app, Build& build, std::int64_t waiting) {
    const std::int64_t done = build.total - std::min(waiting, build.total);
    const int percent = build.total == 0 ? 100 : static_cast<int>(done * 100 / build.total);
    if (percent == build.percent) return;
    build.percent = percent;
    (void)app.emit_to(std::string(desktop::kMainWindowLabel), kSearchIndexProgressEvent,
                      {{"percent", percent}});
}

/// Ends the build of `state`, tells the page (100, also when it stopped
/// early: the listings then read the notes not indexed in full) and gives the
/// answers it held back.
void end_build(shell::Application& app, AppState& state) {
    auto found = builds().find(&state);
    if (found == builds().end()) return;
    if (found->second.percent != 100) {
        found->second.percent = 100;
        (void)app.emit_to(std::string(desktop::kMainWindowLabel), kSearchIndexProgressEvent,
                          {{"percent", 100}});
    }
    std::vector<std::function<void()>> held = std::move(found->second.held);
    builds().erase(found);
    for (auto& answer : held) answer();
}

/// Runs `answer` now, or once the build of `state` has ended: while a build
/// runs, a listing or a search would read every note not indexed yet in full,
/// holding up the main loop for seconds.
void when_built(AppState& state, std::function<void()> answer) {
    auto found = builds().find(&state);
    if (found == builds().end()) return answer();
    found->second.held.push_back(std::move(answer));
}

void index_step(shell::Application& app, AppState& state) {
    auto found = builds().find(&state);
    if (found == builds().end()) return;
    Result<std::int64_t> waiting =
        state.with_store([](db::Database& db) { return db.index_queued_notes(kIndexStepNotes); });
    if (!waiting) {
        // A busy store is tried again shortly; anything else ends the build,
        // and the listings and searches read the queued notes whole meanwhile.
        if (waiting.error() == db::kStoreBusy) {
            app.post([&app, &state] { index_step(app, state); }, 1000);
            return;
        }
        std::fprintf(stderr, "quillmere: building the search tables stopped: %s\n",
                     waiting.error().c_str());
        end_build(app, state);
        return;
    }
    send_progress(app, found->second, *waiting);
    if (*waiting == 0) {
        end_build(app, state);
        return;
    }
    // The lock is released before the next step is queued: a shell may run it at once.
    app.post([&app, &state] { index_step(app, state); });
}

Result<Answer> summaries_answer(shell::Application& app, AppState& state) {
    auto summaries = state.with_store([](db::Database& db) { return db.list_note_summaries(); });
    if (!summaries) return std::unexpected(summaries.error());
    Answer list = Answer::array();
    for (const db::NoteSummary& summary : *summaries) {
        list.push_back(Answer{{"id", summary.id},
                              {"title", summary.title},
                              {"excerpt", summary.excerpt},
                              {"createdAt", summary.created_at},
                              {"updatedAt", summary.updated_at}});
    }
    start_search_index(app, state);
    return list;
}

Result<Answer> get_note(shell::Application&, AppState& state, const CommandRequest& request) {
    auto id = read_id(request.args, request.name);
    if (!id) return std::unexpected(id.error());
    auto note = state.with_store([&](db::Database& db) { return db.get_note(*id); });
    if (!note) return std::unexpected(note.error());
    return Answer(*note);
}

Result<Answer> search_answer(shell::Application& app, AppState& state, const std::string& query) {
    auto ids = state.with_store([&](db::Database& db) { return db.search_note_ids(query); });
    if (!ids) return std::unexpected(ids.error());
    // A search that found the index damaged queued every note again.
    start_search_index(app, state);
    return Answer(*ids);
}

void list_note_summaries(shell::Application& app, AppState& state, const CommandRequest&,
                         CommandDone done) {
    when_built(state, [&app, &state, done] { done(summaries_answer(app, state)); });
}

void search_notes(shell::Application& app, AppState& state, const CommandRequest& request,
                  CommandDone done) {
    auto query = read_string(request.args, "query", request.name);
    if (!query) return done(std::unexpected(query.error()));
    when_built(state, [&app, &state, done, query = std::move(*query)] {
        done(search_answer(app, state, query));
    });
}

}  // namespace

void add_note_query_commands(CommandTable& table) {
    constexpr CommandTraits main_only_reader{.main_window_only = true, .read_only = true};
    table.add_deferred("list_note_summaries", list_note_summaries, main_only_reader);
    table.add("get_note", get_note, main_only_reader);
    table.add_deferred("search_notes", search_notes, main_only_reader);
}

void start_search_index(shell::Application& app, AppState& state) {
    if (builds().contains(&state)) return;
    auto waiting = state.with_store([](db::Database& db) -> Result<std::int64_t> {
        if (db.read_only()) return 0;
        return db.notes_waiting_for_index();
    });
    if (!waiting || *waiting < kBuildThreshold) return;
    Build& build = builds()[&state];
    build.total = *waiting;
    send_progress(app, build, *waiting);
    app.post([&app, &state] { index_step(app, state); });
}

}  // namespace quillmere
