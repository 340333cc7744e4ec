#include "core/note_query_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "content/plain_text.hpp"
#include "core/app_state.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "desktop/main_window.hpp"
#include "store/timestamp.hpp"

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

/// A stamp as the page sorts by it: its millisecond (Date.parse drops the
/// rest); one that cannot be read sorts as the oldest.
std::int64_t sort_instant(const std::string& stamp) {
    const auto instant = db::parse_timestamp(stamp);
    if (!instant) return std::numeric_limits<std::int64_t>::min();
    return std::chrono::floor<std::chrono::milliseconds>(instant->time_since_epoch()).count();
}

/// Marks in `listed` the first `first` of `summaries` in the order of the
/// stamp `stamp_of` gives: newest first, equal instants higher id first.
template <typename StampOf>
void mark_newest(const std::vector<db::NoteSummary>& summaries, std::size_t first, StampOf stamp_of,
                 std::vector<bool>& listed) {
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    keys.reserve(summaries.size());
    for (const db::NoteSummary& summary : summaries) {
        keys.emplace_back(sort_instant(stamp_of(summary)), summary.id);
    }
    std::vector<std::size_t> order(summaries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const std::size_t count = std::min(first, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                      order.end(), [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    for (std::size_t i = 0; i < count; ++i) listed[order[i]] = true;
}

/// The JSON text of `summaries`, each with its excerpt where `listed` says;
/// the others leave the key out. Keys in the order id, title, excerpt,
/// createdAt, updatedAt.
std::string summaries_json(const std::vector<db::NoteSummary>& summaries,
                           const std::vector<bool>& listed) {
    std::string out;
    std::size_t size = 2;
    for (const db::NoteSummary& summary : summaries) {
        size += 128 + summary.title.size() + summary.excerpt.size();
    }
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        const db::NoteSummary& summary = summaries[i];
        if (i != 0) out += ',';
        out += "{\"id\":";
        wire::append_json_integer(out, summary.id);
        out += ",\"title\":";
        wire::append_json_string(out, summary.title);
        if (listed[i]) {
            out += ",\"excerpt\":";
            wire::append_json_string(out, summary.excerpt);
        }
        out += ",\"createdAt\":";
        wire::append_json_string(out, summary.created_at);
        out += ",\"updatedAt\":";
        wire::append_json_string(out, summary.updated_at);
        out += '}';
    }
    out += ']';
    return out;
}

Result<Answer> summaries_answer(shell::Application& app, AppState& state) {
    auto text = state.with_store([](db::Database& db) -> Result<std::string> {
        // The list is read without excerpts; those it carries are read after.
        auto summaries = db.list_note_summaries(false);
        if (!summaries && !db.read_only()) {
            // Summaries that cannot be read: the search tables are checked,
            // built anew when damaged (the queued notes are then listed from
            // themselves), and read once more.
            auto rebuilt = db.check_search_index();
            if (rebuilt && !*rebuilt) rebuilt = db.check_search_pages();
            if (rebuilt && *rebuilt) summaries = db.list_note_summaries(false);
        }
        if (!summaries) return std::unexpected(summaries.error());
        const std::vector<bool> listed = excerpts_listed(*summaries);
        std::vector<std::int64_t> ids;
        std::map<std::int64_t, std::size_t> index_of;
        for (std::size_t i = 0; i < summaries->size(); ++i) {
            if (!listed[i]) continue;
            ids.push_back((*summaries)[i].id);
            index_of.emplace((*summaries)[i].id, i);
        }
        auto excerpts = db.note_excerpts(ids);
        if (!excerpts) return std::unexpected(excerpts.error());
        for (auto& [id, excerpt] : *excerpts)
            (*summaries)[index_of.at(id)].excerpt = std::move(excerpt);
        return summaries_json(*summaries, listed);
    });
    if (!text) return std::unexpected(text.error());
    start_search_index(app, state);
    return raw_json_answer(*text);
}

/// `ids`: an array of at most kMaxExcerptIds integers; each one once, in the
/// order first given.
Result<std::vector<std::int64_t>> read_excerpt_ids(const CommandRequest& request) {
    const auto found = request.args.find("ids");
    if (found == request.args.end())
        return arg_error("ids", request.name, "missing required key ids");
    if (!found->is_array()) {
        return arg_error("ids", request.name,
                         "expected an array of note ids, got " + type_name(*found));
    }
    if (found->size() > kMaxExcerptIds) {
        return arg_error("ids", request.name,
                         "at most " + std::to_string(kMaxExcerptIds) + " ids per call, got " +
                             std::to_string(found->size()));
    }
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> seen;
    for (const auto& value : *found) {
        std::optional<std::int64_t> id;
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                id = static_cast<std::int64_t>(number);
            }
        } else if (value.is_number_integer()) {
            id = value.get<std::int64_t>();
        }
        if (!id) {
            return arg_error("ids", request.name,
                             "expected integers that fit a signed 64-bit integer, got " +
                                 (value.is_number() ? value.dump() : type_name(value)));
        }
        if (seen.insert(*id).second) ids.push_back(*id);
    }
    return ids;
}

/// [{"id", "excerpt"}] for those of the ids asked for that are notes. A note
/// the search tables have not caught up with is read itself, so the answer is
/// right while they are built and never waits for them.
Result<Answer> get_note_excerpts(shell::Application&, AppState& state,
                                 const CommandRequest& request) {
    auto ids = read_excerpt_ids(request);
    if (!ids) return std::unexpected(ids.error());
    auto excerpts = state.with_store([&](db::Database& db) { return db.note_excerpts(*ids); });
    if (!excerpts) return std::unexpected(excerpts.error());
    std::string out = "[";
    for (const auto& [id, excerpt] : *excerpts) {
        if (out.size() > 1) out += ',';
        out += "{\"id\":";
        wire::append_json_integer(out, id);
        out += ",\"excerpt\":";
        wire::append_json_string(out, excerpt);
        out += '}';
    }
    out += ']';
    return raw_json_answer(out);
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
    return raw_json_answer(wire::json_integer_array(*ids));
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

bool is_blank_title(std::string_view title) {
    std::size_t at = 0;
    while (at < title.size()) {
        switch (content::next_code_point(title, at)) {
            // What the page's trim() removes: white space and line terminators.
            case 0x09:
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x20:
            case 0xA0:
            case 0x1680:
            case 0x2000:
            case 0x2001:
            case 0x2002:
            case 0x2003:
            case 0x2004:
            case 0x2005:
            case 0x2006:
            case 0x2007:
            case 0x2008:
            case 0x2009:
            case 0x200A:
            case 0x2028:
            case 0x2029:
            case 0x202F:
            case 0x205F:
            case 0x3000:
            case 0xFEFF:
                break;
            default:
                return false;
        }
    }
    return true;
}

std::vector<bool> excerpts_listed(const std::vector<db::NoteSummary>& summaries,
                                  std::size_t first) {
    std::vector<bool> listed(summaries.size(), false);
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        if (is_blank_title(summaries[i].title)) listed[i] = true;
    }
    mark_newest(
        summaries, first,
        [](const db::NoteSummary& s) -> const std::string& { return s.updated_at; }, listed);
    mark_newest(
        summaries, first,
        [](const db::NoteSummary& s) -> const std::string& { return s.created_at; }, listed);
    return listed;
}

void add_note_query_commands(CommandTable& table) {
    constexpr CommandTraits main_only_reader{.main_window_only = true, .read_only = true};
    table.add_deferred("list_note_summaries", list_note_summaries, main_only_reader);
    table.add("get_note", get_note, main_only_reader);
    table.add("get_note_excerpts", get_note_excerpts, main_only_reader);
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
