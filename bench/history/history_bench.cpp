// Figures for earlier versions of notes: the cost they add to a save and to
// the end of an editing session in a store of 10,000 notes, and the store's
// size after a simulated month of daily editing of 100 notes. Prints figures
// only; it checks nothing against a limit.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store/database.hpp"

using namespace std::chrono;

namespace {

// A time source the store reads through db::Clock. The lambda captures this, so advancing now
// moves the store's time at once, and a FakeClock must outlive any store opened with it. Each
// benchmark starts from the same fixed day.
struct FakeClock {
    system_clock::time_point now = sys_days{2025y / 1 / 1};
    db::Clock clock() {
        return [this] { return now; };
    }
};

// Only the two numbers vary. Paragraphs of different notes or rounds therefore differ in text and
// by a few bytes in length, as the digit counts differ.
std::string paragraph(int note, int n) {
    return "<p>第 " + std::to_string(note) + " 条笔记的第 " + std::to_string(n) +
           " 段：今天记下的想法、待办和会议要点，足够长以接近真实的段落长度。</p>";
}

// Concatenates paragraphs 0 to paragraphs-1 of one note, so body(note, 0) is empty. The result is
// deterministic, so the same arguments always rebuild the same text.
std::string body(int note, int paragraphs) {
    std::string text;
    for (int n = 0; n < paragraphs; ++n) text += paragraph(note, n);
    return text;
}

// Mean per operation: the elapsed time in microseconds divided by count. For example, 2000 rounds
// taking one second give 500 us.
double micros_since(steady_clock::time_point start, int count) {
    return duration<double, std::micro>(steady_clock::now() - start).count() / count;
}

// A store in WAL mode can hold recent pages in its side files, so the size counts the -wal and
// -shm files when they exist.
std::uintmax_t store_bytes(const std::filesystem::path& file) {
    std::uintmax_t total = std::filesystem::file_size(file);
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path side = file;
        side += suffix;
        if (std::filesystem::exists(side)) total += std::filesystem::file_size(side);
    }
    return total;
}

// On failure the process exits with status 1 at once, so main never reaches remove_all and the
// temporary folder stays behind.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "history bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}

/// Saves per kind at 10,000 notes.
void cost_per_save(const std::filesystem::path& folder) {
    // The store is opened before the raw connection below, so the raw INSERT relies on the notes
    // table that opening leaves in the file.
    const auto file = folder / "costs.db";
    FakeClock clock;
    auto opened = db::Database::open(file, clock.clock());
    check(opened.has_value(), "open");
    db::Database& store = **opened;
    constexpr int kNotes = 10000;
    {
        // A second, raw connection loads all 10,000 notes inside one transaction rather than one
        // per row. Return codes are not examined here. The fixed stamps lie before the fake
        // clock's starting day.
        sqlite3* raw = nullptr;
        sqlite3_open(file.c_str(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO notes (title, content, created_at, updated_at) VALUES (?1, ?2, "
                           "'2024-12-01T00:00:00+00:00', '2024-12-01T00:00:00+00:00')",
                           -1, &insert, nullptr);
        for (int note = 1; note <= kNotes; ++note) {
            const std::string title = "笔记 " + std::to_string(note);
            const std::string content = body(note, 12);
            sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // note_of gives 1 for round 0, 38 for round 1 and 3964 for round 1999. Because 37 and 10,000
    // share no factor, the 2000 rounds reach 2000 different ids.
    constexpr int kRounds = 2000;
    // Each round touches another note, so every note's history stays short and
    // the figures are those of the common case.
    const auto note_of = [](int round) { return static_cast<std::int64_t>(1 + (round * 37) % kNotes); };

    // The plain update a save ran before versions were kept: the baseline.
    double plain = 0;
    {
        // The baseline uses its own connection with synchronous = NORMAL while the store stays
        // open. Each round prepares and finalizes its statements inside the timed span, so that
        // work is part of the figure.
        sqlite3* raw = nullptr;
        sqlite3_open(file.c_str(), &raw);
        sqlite3_exec(raw, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        const auto start = steady_clock::now();
        for (int round = 0; round < kRounds; ++round) {
            sqlite3_stmt* update = nullptr;
            sqlite3_prepare_v2(raw, "UPDATE notes SET title = ?1, content = ?2, updated_at = ?3 WHERE id = ?4", -1,
                               &update, nullptr);
            // The 12-paragraph body plus a paragraph numbered by the round means each round writes
            // text that differs from the text already stored.
            const std::string content = body(1, 12) + paragraph(round, 99);
            sqlite3_bind_text(update, 1, "标题", -1, SQLITE_STATIC);
            sqlite3_bind_text(update, 2, content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 3, "2025-01-01T00:00:00+00:00", -1, SQLITE_STATIC);
            sqlite3_bind_int64(update, 4, note_of(round));
            sqlite3_step(update);
            sqlite3_finalize(update);
            // The read-back every save does.
            sqlite3_stmt* read = nullptr;
            sqlite3_prepare_v2(raw, "SELECT id, title, content, created_at, updated_at FROM notes WHERE id = ?1", -1,
                               &read, nullptr);
            sqlite3_bind_int64(read, 1, note_of(round));
            sqlite3_step(read);
            sqlite3_finalize(read);
        }
        // The mean includes building the text and preparing the statements, not only the SQLite
        // steps.
        plain = micros_since(start, kRounds);
        sqlite3_close(raw);
    }

    // A save that starts a session: it keeps the text it replaces.
    auto start = steady_clock::now();
    // The clock advances 2 s per save, so this pass spans 4000 s of store time and saves each of
    // the 2000 notes once.
    for (int round = 0; round < kRounds; ++round) {
        check(store.save_note(note_of(round), "标题", body(1, 12) + paragraph(round, 1)).has_value(), "save");
        clock.now += 2s;
    }
    const double keeping = micros_since(start, kRounds);

    // Autosaves within a session: nothing kept (the last version is recent).
    start = steady_clock::now();
    // Same notes in the same order, each saved 4000 s of fake time after its first save in the
    // previous pass. It stores paragraph 2 instead of 1, so the text changes again.
    for (int round = 0; round < kRounds; ++round) {
        check(store.save_note(note_of(round), "标题", body(1, 12) + paragraph(round, 2)).has_value(), "autosave");
        clock.now += 2s;
    }
    const double autosave = micros_since(start, kRounds);

    // The end of a session.
    start = steady_clock::now();
    // Ends the session of each of the 2000 notes saved above. The figure is printed with three
    // decimals rather than one.
    for (int round = 0; round < kRounds; ++round) store.end_note_session(note_of(round));
    const double session_end = micros_since(start, kRounds);

    // body(1, 12).size() stands for every note's size, since bodies differ only in their digit
    // counts.
    std::printf("store of %d notes of about %zu bytes each, %d saves per figure (mean per operation):\n", kNotes,
                body(1, 12).size(), kRounds);
    std::printf("  save as before versions (update + read back)     %8.1f us\n", plain);
    std::printf("  save within a session (no version kept)          %8.1f us\n", autosave);
    std::printf("  first save of a session (keeps a version)        %8.1f us\n", keeping);
    std::printf("  end of a session (end_note_session)              %8.3f us\n", session_end);
}

/// 100 notes edited every day for a month: one session a day each, with ten
/// autosaves while a paragraph is typed.
void month_of_editing(const std::filesystem::path& folder) {
    // A separate file keeps the 10,000-note store of cost_per_save out of the size figures.
    const auto file = folder / "month.db";
    FakeClock clock;
    auto opened = db::Database::open(file, clock.clock());
    check(opened.has_value(), "open");
    db::Database& store = **opened;
    constexpr int kNotes = 100;
    std::vector<std::int64_t> ids;
    // Each note's paragraph count starts at 10 and grows by one a day, reaching 40 after 30 days.
    std::vector<int> paragraphs(kNotes, 10);
    // Every note is created, saved once with 10 paragraphs and has its session ended, all at the
    // clock's starting time.
    for (int note = 0; note < kNotes; ++note) {
        auto created = store.create_note();
        check(created.has_value(), "create");
        ids.push_back(created->id);
        check(store.save_note(created->id, "笔记", body(note, paragraphs[note])).has_value(), "first save");
        store.end_note_session(created->id);
    }
    // The loops below add 30 days × 100 notes × 10 autosaves, so saves ends at 30,000.
    std::uintmax_t saves = 0;
    for (int day = 0; day < 30; ++day) {
        // A day passes before each day's edits. Within a day, 100 notes × 10 autosaves × 2 s add
        // 2000 s.
        clock.now += 24h;
        for (int note = 0; note < kNotes; ++note) {
            ++paragraphs[note];
            const std::string before = body(note, paragraphs[note] - 1);
            const std::string typed = paragraph(note, paragraphs[note]);
            // Autosave k stores before plus the first k tenths of typed's bytes, using integer
            // division. A 200-byte typed paragraph gives 60 bytes at k = 3 and all 200 bytes at k
            // = 10.
            for (int autosave = 1; autosave <= 10; ++autosave) {
                check(store.save_note(ids[note], "笔记", before + typed.substr(0, typed.size() * autosave / 10))
                          .has_value(),
                      "autosave");
                ++saves;
                clock.now += 2s;
            }
            // The session ends after the tenth autosave: one session per note and day.
            store.end_note_session(ids[note]);
        }
    }
    // Versions are counted through list_note_versions, and their size fields are summed as the
    // bytes of kept text. note_bytes adds each note's current content length.
    std::uintmax_t versions = 0, version_bytes = 0, note_bytes = 0;
    for (std::int64_t id : ids) {
        auto listed = store.list_note_versions(id);
        check(listed.has_value(), "list versions");
        versions += listed->size();
        for (const auto& version : *listed) version_bytes += static_cast<std::uintmax_t>(version.size);
        note_bytes += store.get_note(id)->content.size();
    }
    // Releases the store, then a raw connection runs a TRUNCATE checkpoint. This moves the WAL's
    // pages into the main file, so store_bytes measures the data that is kept.
    opened->reset();
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    std::printf("a month of daily editing of %d notes (%ju saves, one session per note and day):\n", kNotes, saves);
    std::printf("  notes' current text            %10ju bytes\n", note_bytes);
    std::printf("  kept versions                  %10ju (%ju bytes of text)\n", versions, version_bytes);
    std::printf("  store file after checkpoint    %10ju bytes\n", store_bytes(file));
}

}  // namespace

// The folder name carries the process id, so concurrent runs get separate folders. Both benchmarks
// write their files into it before it is removed.
int main() {
    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-history-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    cost_per_save(folder);
    month_of_editing(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
