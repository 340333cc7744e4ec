// Figures for the search tables at 100,000 notes of about 2 KB of mixed
// Chinese and Latin text: the first start's migration and indexing time, the
// tables' size beside the notes', search_note_ids for 1-, 2- and 4-character
// queries, list_note_summaries, and a save followed by a search. Prints
// figures only; it checks nothing against a limit.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/lowercase.hpp"
#include "content/plain_text.hpp"
#include "store/database.hpp"
#include "store/migrations.hpp"

using namespace std::chrono;

namespace {

// Wall-clock milliseconds since start. cpu_ms gives the processor-time counterpart.
double ms_since(steady_clock::time_point start) {
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

/// The process's processor time so far, in ms: the machine may be shared, and
/// this is what the work itself costs.
double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Exits with status 1 at once, so main's removal of the folder does not run.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "search bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}

// 50 Chinese words, drawn uniformly. They are appended without spaces, as Chinese text is written.
const char* const kChinese[] = {"笔记", "会议", "纪要", "项目", "进度", "今天", "讨论", "计划", "想法", "备忘",
                                "灵感", "记录", "需要", "完成", "问题", "方案", "客户", "产品", "设计", "测试",
                                "发布", "版本", "数据", "用户", "时间", "安排", "学习", "阅读", "旅行", "周末",
                                "预算", "报告", "团队", "目标", "结果", "分析", "文档", "整理", "联系", "确认",
                                "的",   "了",   "和",   "在",   "是",   "我们", "这个", "一个", "可以", "已经"};
// 32 Latin words of mixed case, each followed by a space when drawn.
const char* const kLatin[] = {"note",   "review", "budget", "release", "meeting", "design", "server", "client",
                              "update", "report", "Quillmere", "sync", "draft", "todo", "idea", "travel",
                              "the",    "and",    "with",   "for",     "API",     "JSON",   "SQLite", "index",
                              "search", "list",   "page",   "window",  "build",   "test",   "merge",  "branch"};

/// About `bytes` of editor content: paragraphs of mixed words.
std::string note_content(std::mt19937& random, std::size_t bytes) {
    // Whole paragraphs are appended until the size reaches bytes, so the result is at least bytes
    // long and overshoots by less than one paragraph. Each paragraph holds 20 to 49 words, and
    // each word is Latin with probability one in three. The output depends on the generator's
    // state, so call order matters.
    std::string content;
    while (content.size() < bytes) {
        content += "<p>";
        const int words = 20 + static_cast<int>(random() % 30);
        for (int w = 0; w < words; ++w) {
            if (random() % 3 == 0) {
                content += kLatin[random() % std::size(kLatin)];
                content += ' ';
            } else {
                content += kChinese[random() % std::size(kChinese)];
            }
        }
        content += "。</p>";
    }
    return content;
}

// Counts the main file and the -wal file only.
std::uintmax_t store_bytes(const std::filesystem::path& file) {
    std::uintmax_t total = std::filesystem::file_size(file);
    for (const char* suffix : {"-wal"}) {
        std::filesystem::path side = file;
        side += suffix;
        if (std::filesystem::exists(side)) total += std::filesystem::file_size(side);
    }
    return total;
}

/// A store of the version before the search tables, holding `count` notes.
void make_store(const std::filesystem::path& file, int count) {
    // Writes the notes schema by hand, then applies only the first of db::migrations::steps(). The
    // later steps are left for Database::open to run on the timed first start.
    sqlite3* raw = nullptr;
    check(sqlite3_open(file.c_str(), &raw) == SQLITE_OK, "open");
    check(sqlite3_exec(raw,
                       "PRAGMA journal_mode = WAL; CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, "
                       "updated_at TEXT NOT NULL); CREATE INDEX idx_notes_updated_at ON notes (updated_at DESC);",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "schema");
    check(bool(db::migrations::migrate(raw, file, false, db::migrations::steps().first(1))), "first step");
    // A fixed seed builds the same store on every run with the same count.
    std::mt19937 random(7);
    // A single transaction around all inserts keeps building the store fast. Every step is checked
    // for SQLITE_DONE.
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO notes (title, content, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", -1,
                       &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        // The trailing index i makes every title distinct even when the two random words repeat.
        const std::string title = std::string(kChinese[random() % std::size(kChinese)]) + " " +
                                  kLatin[random() % std::size(kLatin)] + " " + std::to_string(i);
        const std::string content = note_content(random, 1700);
        // Month 1 + i % 12, day 1 + i % 28, hour i % 24, minute i % 60. For example, i = 30 gives
        // month 7, day 3, 06:30. Capping the day at 28 keeps every month valid, and the
        // 25-character stamp fits the 40-byte buffer.
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "2025-%02d-%02dT%02d:%02d:00+00:00", 1 + i % 12, 1 + i % 28, i % 24,
                      i % 60);
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, stamp, -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insert) == SQLITE_DONE, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The checkpoint after COMMIT empties the WAL, so the timed open starts from a settled file.
    sqlite3_exec(raw, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

/// Bytes per table: the notes' own against the search tables'.
void print_sizes(sqlite3* connection) {
    // Reads page sizes from the dbstat virtual table. Pages are grouped by name: note_search* and
    // note_summar* count as search tables, the notes table with its two indexes as notes, and
    // everything else as other. The ratio is printed only when the notes part was found.
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection,
                       "SELECT CASE WHEN name LIKE 'note_search%' OR name LIKE 'note_summar%' THEN 'search tables' "
                       "WHEN name IN ('notes', 'idx_notes_updated_at', 'sqlite_autoindex_notes_1') THEN 'notes' "
                       "ELSE 'other' END AS part, sum(pgsize) FROM dbstat GROUP BY part ORDER BY part",
                       -1, &statement, nullptr);
    double notes = 0;
    double search = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::string part = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const double bytes = static_cast<double>(sqlite3_column_int64(statement, 1));
        std::printf("  %-14s %8.1f MB\n", part.c_str(), bytes / 1e6);
        if (part == "notes") notes = bytes;
        if (part == "search tables") search = bytes;
    }
    sqlite3_finalize(statement);
    // The second query breaks the search tables down by name, largest first.
    sqlite3_prepare_v2(connection,
                       "SELECT name, sum(pgsize) FROM dbstat WHERE name LIKE 'note_search%' OR name LIKE 'note_summar%' "
                       "GROUP BY name ORDER BY 2 DESC",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::printf("    %-28s %8.1f MB\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                    static_cast<double>(sqlite3_column_int64(statement, 1)) / 1e6);
    }
    sqlite3_finalize(statement);
    if (notes > 0) std::printf("  search tables / notes: %.2f\n", search / notes);
}

// Takes a copy and sorts it. For an even count it returns the upper middle: with 4 values, index
// 2. Callers pass non-empty vectors of 7 or 5 values, or the indexing steps, which hold at least
// one.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The note count comes from the first argument, defaulting to 100,000. Every per-note figure
    // divides by it.
    const int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
    // The folder name is fixed, so a folder kept by an earlier run through QUILLMERE_BENCH_KEEP is
    // cleared first.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillmere-search-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "quillmere.db";

    std::printf("search tables at %d notes of about 2 KB (mixed Chinese and Latin)\n", count);
    auto start = steady_clock::now();
    make_store(file, count);
    std::printf("  store written in %.0f ms, %.1f MB\n", ms_since(start), static_cast<double>(store_bytes(file)) / 1e6);

    {
        // What indexing costs before the index: reading and lowercasing every note.
        sqlite3* raw = nullptr;
        // Reads title and content over a separate raw connection and builds the title, a newline
        // and the plain text, lowercased, without writing anything. chars sums the resulting byte
        // sizes to give the search text per note.
        sqlite3_open(file.c_str(), &raw);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(raw, "SELECT title, content FROM notes", -1, &read, nullptr);
        const double before = cpu_ms();
        std::size_t chars = 0;
        while (sqlite3_step(read) == SQLITE_ROW) {
            const std::string title = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
            const std::string content = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
            chars += quillmere::content::to_lower(title + "\n" + quillmere::content::plain_text(content)).size();
        }
        std::printf("  plain-text reading and lowercasing: %.0f us per note (processor), %.0f bytes of search text "
                    "per note\n",
                    1000.0 * (cpu_ms() - before) / count, static_cast<double>(chars) / count);
        sqlite3_finalize(read);
        sqlite3_close(raw);
    }

    start = steady_clock::now();
    // Opened without a clock argument. The timed span covers opening with the pending schema step.
    auto opened = db::Database::open(file);
    check(bool(opened), "open");
    db::Database& store = **opened;
    const double open_ms = ms_since(start);
    std::printf("first start: open with the schema step (backup copy included): %.0f ms\n", open_ms);

    start = steady_clock::now();
    const double build_cpu = cpu_ms();
    std::vector<double> steps;
    // Repeats index_queued_notes(100) until it reports 0 left, timing each call. At least one call
    // runs, so steps is never empty for the median and maximum.
    for (;;) {
        const auto step_start = steady_clock::now();
        auto left = store.index_queued_notes(100);
        check(bool(left), "index");
        steps.push_back(ms_since(step_start));
        if (*left == 0) break;
    }
    const double build_ms = ms_since(start);
    std::printf("first start: indexing every note in steps of 100 (as the program does): %.0f ms (%zu steps, median step %.1f ms, "
                "longest %.1f ms)\n",
                build_ms, steps.size(), median(steps), *std::max_element(steps.begin(), steps.end()));
    std::printf("  indexing processor time: %.0f ms (%.0f us per note)\n", cpu_ms() - build_cpu,
                1000.0 * (cpu_ms() - build_cpu) / count);
    std::printf("first start in all: %.0f ms\n", open_ms + build_ms);
    // The checkpoint goes through the store's own connection, so dbstat and the file size include
    // the newly built tables.
    sqlite3_exec(store.connection(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    std::printf("sizes on disk (pages per table):\n");
    print_sizes(store.connection());
    std::printf("  file: %.1f MB\n", static_cast<double>(store_bytes(file)) / 1e6);

    std::printf("search_note_ids (median of 7, warm):\n");
    // Queries of 1, 2 and 4 characters in each script. Each one runs 7 times.
    const char* const queries[] = {"记", "z", "笔记", "re", "会议纪要", "note", "项目进度", "sync", "不存在的", "qqqq"};
    for (const char* query : queries) {
        std::vector<double> times;
        std::vector<double> cpu;
        std::size_t found = 0;
        // The reported figures are the medians of the 7 runs, and the match count comes from the
        // last run.
        for (int run = 0; run < 7; ++run) {
            const auto t = steady_clock::now();
            const double c = cpu_ms();
            auto ids = store.search_note_ids(query);
            times.push_back(ms_since(t));
            cpu.push_back(cpu_ms() - c);
            check(bool(ids), "search");
            found = ids->size();
        }
        std::printf("  %-14s %8.2f ms (processor %6.2f ms)  %6zu notes\n", (std::string("\"") + query + "\"").c_str(),
                    median(times), median(cpu), found);
    }

    std::vector<double> list_times;
    std::vector<double> list_cpu;
    std::vector<double> json_times;
    // The store call and the JSON building are timed separately. ordered_json keeps the keys in
    // insertion order. The JSON's size is printed on the first of the 5 runs only.
    for (int run = 0; run < 5; ++run) {
        auto t = steady_clock::now();
        const double c = cpu_ms();
        auto summaries = store.list_note_summaries();
        list_times.push_back(ms_since(t));
        list_cpu.push_back(cpu_ms() - c);
        check(bool(summaries), "summaries");
        t = steady_clock::now();
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& s : *summaries) {
            list.push_back({{"id", s.id}, {"title", s.title}, {"excerpt", s.excerpt}, {"createdAt", s.created_at},
                            {"updatedAt", s.updated_at}});
        }
        const std::string text = list.dump();
        json_times.push_back(ms_since(t));
        if (run == 0) std::printf("list_note_summaries answer: %.1f MB of JSON\n", static_cast<double>(text.size()) / 1e6);
    }
    std::printf("list_note_summaries: store %.0f ms (processor %.0f ms) + JSON %.0f ms (median of 5)\n",
                median(list_times), median(list_cpu), median(json_times));

    std::vector<double> save_times;
    for (int run = 0; run < 5; ++run) {
        const auto t = steady_clock::now();
        // Saves notes 1 to 5, each with a text containing "changed", then searches that word. The
        // timed span covers both calls.
        check(bool(store.save_note(1 + run, "改过的标题", "<p>新的内容 changed text</p>")), "save");
        check(bool(store.search_note_ids("changed")), "search after save");
        save_times.push_back(ms_since(t));
    }
    std::printf("save then search (the search indexes the saved note): %.1f ms (median of 5)\n", median(save_times));

    {
        const double c = cpu_ms();
        start = steady_clock::now();
        // The run stops unless the call succeeds and its value is false.
        auto checked = store.check_search_index();
        check(checked && !*checked, "the tables' check");
        std::printf("the tables' check at start: %.0f ms (processor %.0f ms)\n", ms_since(start), cpu_ms() - c);
    }
    // Releases the store, then reopens the file to time a later start, which finds the search
    // tables already built.
    opened->reset();
    start = steady_clock::now();
    auto again = db::Database::open(file);
    check(bool(again), "reopen");
    std::printf("later start: open (the whole file's quick_check and the tables' check): %.0f ms\n", ms_since(start));
    again->reset();
    // The folder is kept when QUILLMERE_BENCH_KEEP is set in the environment, and removed
    // otherwise.
    if (std::getenv("QUILLMERE_BENCH_KEEP") == nullptr) std::filesystem::remove_all(folder);
    return 0;
}
