// Two machines (two data folders) sharing one sync folder, driven through the
// command handler as the pages and quillmere-invoke drive them; the file-sync
// program between them is played by the shared folder itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/commands.hpp"
#include "core/sync_runner.hpp"
#include "images/base64.hpp"
#include "shell/headless/headless_shell.hpp"
#include "sync/engine.hpp"
#include "sync/layout.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using nlohmann::json;
using testing_support::read_file;
using testing_support::TempDataFolder;
using testing_support::write_file;
namespace fs = std::filesystem;

// One simulated machine: its own AppState opened on a data folder, a CommandHandler over it, and a
// headless application with a "main" window. Every command is sent through that window, as a page
// would send it.
struct Machine {
    // The folder is created first so AppState::open has somewhere to open. A failed open throws,
    // which fails the fixture while it is being built.
    explicit Machine(const fs::path& data) {
        fs::create_directories(data);
        auto opened = AppState::open(data);
        if (!opened) throw std::runtime_error(opened.error());
        state = std::move(*opened);
        // The handler is given *state, so state must outlive it. The members are declared state
        // before handler, which destroys the handler first.
        handler = std::make_unique<CommandHandler>(*state);
    }
    // Throws on any command error, so a failing step stops the test with the command's name and
    // message.
    json run(const std::string& name, const json& args = json::object()) {
        auto answer = handler->handle(app, CommandRequest{name, args, main});
        if (!answer) throw std::runtime_error(name + ": " + answer.error());
        return json(*answer);
    }
    // The reverse of run: returns the error text, or "(succeeded)" so an unexpected success reads
    // plainly in assertion output.
    std::string error_of(const std::string& name, const json& args = json::object()) {
        auto answer = handler->handle(app, CommandRequest{name, args, main});
        return answer ? std::string("(succeeded)") : answer.error();
    }
    json sync() { return run("sync_now"); }
    // create_note returns only an id, and a following save_note supplies the title and content.
    std::int64_t create(const std::string& title, const std::string& content) {
        const auto id = run("create_note")["id"].get<std::int64_t>();
        run("save_note", {{"id", id}, {"title", title}, {"content", content}});
        return id;
    }
    void save(std::int64_t id, const std::string& title, const std::string& content) {
        run("save_note", {{"id", id}, {"title", title}, {"content", content}});
    }
    json notes() { return run("list_notes"); }
    // Returns the first note with exactly this title, or nullopt when none has it.
    std::optional<json> titled(const std::string& title) {
        for (const auto& note : notes()) {
            if (note["title"] == title) return note;
        }
        return std::nullopt;
    }
    // Keeps only kNotesSyncedEvent payloads, in the order they were emitted, so back() is the
    // latest report.
    std::vector<json> synced_events() {
        std::vector<json> out;
        for (const auto& e : app.emitted()) {
            if (e.event == kNotesSyncedEvent) out.push_back(e.payload);
        }
        return out;
    }

    shell::headless::HeadlessApplication app;
    // main is initialised from app, which is declared just before it, so these two must keep their
    // order.
    shell::headless::HeadlessWindow& main = app.add_window("main");
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandHandler> handler;
};

class SyncTwoMachines : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_sync);
        // Both machines point at the same folder, each under its own device name.
        m_a.run("set_sync_folder", {{"path", m_sync.string()}, {"deviceName", "书房"}});
        m_b.run("set_sync_folder", {{"path", m_sync.string()}, {"deviceName", "笔记本"}});
    }
    // Both machines in step: each passes twice, so answers to answers arrive.
    void exchange() {
        // In one round, B reads A's files but A has read nothing B wrote. The second round carries
        // each side's replies back to the other.
        for (int round = 0; round < 2; ++round) {
            m_a.sync();
            m_b.sync();
        }
    }
    fs::path device_notes(Machine& m) {
        // Each device writes its notes under quillmere/devices/<its device id>/notes in the sync
        // folder.
        return m_sync / "quillmere" / "devices" / m.state->sync().device_id() / "notes";
    }
    // Builds title|content pairs and sorts them, so two machines compare equal regardless of list
    // order and of local ids, which differ between machines.
    static std::vector<std::string> texts(Machine& m) {
        std::vector<std::string> out;
        for (const auto& note : m.notes())
            out.push_back(note["title"].get<std::string>() + "|" +
                          note["content"].get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDataFolder m_folder;
    fs::path m_sync = m_folder.root() / "Sync";
    // The machines' data folders sit beside the Sync folder under one temporary root, so m_folder
    // must be built before them.
    Machine m_a{m_folder.root() / "a"};
    Machine m_b{m_folder.root() / "b"};
};

TEST_F(SyncTwoMachines, CreateEditAndDeleteTravelBothWays) {
    const auto on_a = m_a.create("购物", "<p>牛奶</p>");
    exchange();
    auto on_b = m_b.titled("购物");
    ASSERT_TRUE(on_b);
    EXPECT_EQ((*on_b)["content"], "<p>牛奶</p>");
    ASSERT_FALSE(m_b.synced_events().empty());
    // The changed list carries B's local id, not A's.
    EXPECT_EQ(m_b.synced_events().back()["changed"], json::array({(*on_b)["id"]}));

    m_b.save((*on_b)["id"], "购物", "<p>牛奶</p><p>面包</p>");
    exchange();
    EXPECT_EQ(m_a.run("list_notes")[0]["content"], "<p>牛奶</p><p>面包</p>");

    m_a.run("delete_note", {{"id", on_a}});
    exchange();
    EXPECT_FALSE(m_b.titled("购物"));
    // The deletion is reported to B's page with B's local id.
    EXPECT_EQ(m_b.synced_events().back()["deleted"], json::array({(*on_b)["id"]}));
    EXPECT_EQ(texts(m_a), texts(m_b));
}

TEST_F(SyncTwoMachines, SaveCommitWritesThisMachinesFileOnTheMainLoop) {
    const auto id = m_a.create("t", "<p>x</p>");
    // The file write of a save is posted to the main loop, so it appears only once the posted
    // tasks run.
    m_a.app.run_posted();
    ASSERT_TRUE(fs::exists(device_notes(m_a)));
    const auto files = std::distance(fs::directory_iterator(device_notes(m_a)), {});
    EXPECT_EQ(files, 1);
    // The file's stem is the note's uid, which stays the same on every machine, unlike local ids.
    const std::string uid = fs::directory_iterator(device_notes(m_a))->path().stem().string();
    m_a.save(id, "t", "<p>y</p>");
    m_a.app.run_posted();
    // parse_note_file takes the file text and the uid it is expected to carry.
    auto version = sync::parse_note_file(read_file(device_notes(m_a) / (uid + ".json")), uid);
    ASSERT_TRUE(version) << version.error().message;
    EXPECT_EQ(version->content, "<p>y</p>");
}

TEST_F(SyncTwoMachines, PartitionedEditsOfOneParagraphKeepBothTextsOnBoth) {
    const auto id = m_a.create("计划", "<p>周一</p>");
    exchange();
    const auto on_b = (*m_b.titled("计划"))["id"];
    // Offline on both sides: each edits the same paragraph.
    m_a.save(id, "计划", "<p>周一 跑步</p>");
    m_b.save(on_b, "计划", "<p>周一 游泳</p>");
    exchange();
    const auto a = texts(m_a);
    EXPECT_EQ(a, texts(m_b));
    // Two notes: the original and a conflict copy whose title carries the conflict marker checked
    // below.
    ASSERT_EQ(a.size(), 2u);
    std::string all;
    for (const auto& t : a) all += t;
    EXPECT_NE(all.find("跑步"), std::string::npos);
    EXPECT_NE(all.find("游泳"), std::string::npos);
    EXPECT_NE(all.find("（冲突副本 · "), std::string::npos);
    // More passes make no more copies.
    exchange();
    EXPECT_EQ(m_a.notes().size(), 2u);
    EXPECT_EQ(m_b.notes().size(), 2u);
}

TEST_F(SyncTwoMachines, DifferentParagraphsMergeWithoutACopy) {
    const auto id = m_a.create("t", "<p>一</p><p>二</p><p>三</p>");
    exchange();
    const auto on_b = (*m_b.titled("t"))["id"];
    m_a.save(id, "t", "<p>一 甲</p><p>二</p><p>三</p>");
    m_b.save(on_b, "t", "<p>一</p><p>二</p><p>三 乙</p>");
    exchange();
    // Edits to different paragraphs merge into one text on both machines.
    EXPECT_EQ(texts(m_a), std::vector<std::string>{"t|<p>一 甲</p><p>二</p><p>三 乙</p>"});
    EXPECT_EQ(texts(m_b), texts(m_a));
}

TEST_F(SyncTwoMachines, AnEditBeatsADeleteAndThePageIsToldOnce) {
    const auto id = m_a.create("t", "<p>x</p>");
    exchange();
    const auto on_b = (*m_b.titled("t"))["id"];
    m_a.run("delete_note", {{"id", id}});
    m_b.save(on_b, "t", "<p>x 还要</p>");
    exchange();
    auto back = m_a.titled("t");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["content"], "<p>x 还要</p>");
    int revived = 0;
    // Revivals are counted across every synced event, so exactly one across all reports means the
    // page hears of it once.
    for (const auto& event : m_a.synced_events())
        revived += static_cast<int>(event["revived"].size());
    EXPECT_EQ(revived, 1);
    EXPECT_EQ(texts(m_a), texts(m_b));
}

TEST_F(SyncTwoMachines, PicturesFollowAndTheSamePictureIsStoredOnce) {
    // The same five bytes are saved on each machine under each machine's own generated name.
    const std::string bytes_b64 = images::base64_encode(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    const auto name_a = m_a.run("save_pasted_image", {{"bytes", bytes_b64}, {"extension", "png"}})
                            .get<std::string>();
    const auto name_b = m_b.run("save_pasted_image", {{"bytes", bytes_b64}, {"extension", "png"}})
                            .get<std::string>();
    auto picture = [](const std::string& name) {
        return "<img class=\"editor-image\" src=\"quillmere-image://" + name + "\" alt=\"" + name +
               "\" data-image-name=\"" + name + "\">";
    };
    m_a.create("图 A", "<p>a</p>" + picture(name_a));
    m_b.create("图 B", "<p>b</p>" + picture(name_b));
    exchange();
    // The shared pictures folder holds one file for the identical content.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_sync / "quillmere" / "pictures"), {}), 1);
    auto on_b = m_b.titled("图 A");
    ASSERT_TRUE(on_b);
    const std::string content = (*on_b)["content"];
    // 17 is the length of data-image-name=" so start points at the first character of B's local
    // picture name.
    const auto start = content.find("data-image-name=\"") + 17;
    const std::string local = content.substr(start, content.find('"', start) - start);
    // B's local name and A's name must resolve to the same string.
    EXPECT_EQ(m_b.run("resolve_pasted_image", {{"filename", local}}).get<std::string>(),
              m_a.run("resolve_pasted_image", {{"filename", name_a}}).get<std::string>());
}

TEST_F(SyncTwoMachines, LinksFollowAndWaitForNotesNotArrivedYet) {
    const auto target = m_a.create("目标", "<p>t</p>");
    m_a.create("来源", "<p><a class=\"editor-link\" href=\"quillmere-note://" +
                           std::to_string(target) + "\" data-link-kind=\"note\">目标</a></p>");
    // Only A syncs here, so B has seen nothing yet.
    m_a.sync();
    // The target's file is late (the file-sync program has not brought it yet).
    std::string target_file;
    for (const auto& entry : fs::directory_iterator(device_notes(m_a))) {
        // The target's file is found by its quoted title appearing in the file text.
        if (read_file(entry.path()).find("\"目标\"") != std::string::npos)
            target_file = entry.path().string();
    }
    ASSERT_FALSE(target_file.empty());
    fs::rename(target_file, m_folder.root() / "late.json");
    m_b.sync();
    auto source = m_b.titled("来源");
    ASSERT_TRUE(source);
    EXPECT_NE((*source)["content"].get<std::string>().find("quillmere-note://uid/"),
              std::string::npos);
    // With the file back, B's next pass imports the target and rewrites the link to the target's
    // local id on B.
    fs::rename(m_folder.root() / "late.json", target_file);
    m_b.sync();
    const auto target_on_b = (*m_b.titled("目标"))["id"].get<std::int64_t>();
    source = m_b.titled("来源");
    EXPECT_NE((*source)["content"].get<std::string>().find("href=\"quillmere-note://" +
                                                           std::to_string(target_on_b) + "\""),
              std::string::npos);
    // Mapping the link back is no edit: nothing new to write.
    EXPECT_EQ(m_b.sync()["written"], 0);
}

// A's clock runs a day fast: its version carries a stamp from tomorrow, yet
// B's later edit, made on top of it, is what both machines keep.
TEST_F(SyncTwoMachines, AClockADayFastDoesNotDecideWhatIsNewer) {
    const auto id = m_a.create("t", "<p>A 写的</p>");
    const auto file = fs::directory_iterator(device_notes(m_a))->path();
    const std::string uid = file.stem().string();
    auto version = sync::parse_note_file(read_file(file), uid);
    ASSERT_TRUE(version);
    // 24 × 60 × 60 × 1000 = 86,400,000 ms, so stamps count milliseconds and this puts A's version
    // a day ahead.
    version->stamp += 24LL * 60 * 60 * 1000;
    write_file(file, sync::note_file_text(*version));
    m_b.sync();
    m_b.save((*m_b.titled("t"))["id"], "t", "<p>B 改的</p>");
    exchange();
    // The note keeps A's original id, with no copy made.
    EXPECT_EQ(m_a.run("list_notes")[0]["id"], id);
    EXPECT_EQ(texts(m_a), std::vector<std::string>{"t|<p>B 改的</p>"});
    EXPECT_EQ(texts(m_b), texts(m_a));
}

TEST_F(SyncTwoMachines, AMissingDeviceFolderIsNoNews) {
    m_a.create("a1", "<p>1</p>");
    m_a.create("a2", "<p>2</p>");
    exchange();
    ASSERT_EQ(m_b.notes().size(), 2u);
    // Removing A's whole device folder must not read as deleting A's notes on B.
    fs::remove_all(m_sync / "quillmere" / "devices" / m_a.state->sync().device_id());
    m_b.sync();
    EXPECT_EQ(m_b.notes().size(), 2u);
    // The machine whose folder went writes its files again.
    EXPECT_EQ(m_a.sync()["written"], 2);
    EXPECT_EQ(m_b.notes().size(), 2u);
}

TEST_F(SyncTwoMachines, ASyncConflictFileIsOneMoreVersion) {
    const auto id = m_a.create("t", "<p>原文</p>");
    m_a.sync();
    const auto file = *fs::directory_iterator(device_notes(m_a));
    const std::string uid = file.path().stem().string();
    // What a file-sync program leaves when one file changed in two places.
    auto version = sync::parse_note_file(read_file(file.path()), uid);
    ASSERT_TRUE(version);
    version->content = "<p>另一处的改动</p>";
    // Adds a counter under a device id of 32 'f's, which neither machine has, so the version is
    // not simply one of A's own.
    version->vector[std::string(32, 'f')] = 1;
    // The conflict suffix sits between the uid and ".json", and the file is read as one more
    // version of that uid.
    write_file(device_notes(m_a) / (uid + ".sync-conflict-20240101-120000-ABCDEFG.json"),
               sync::note_file_text(*version));
    m_a.save(id, "t", "<p>原文 改</p>");
    exchange();
    std::string all;
    for (const auto& t : texts(m_b)) all += t;
    EXPECT_NE(all.find("另一处的改动"), std::string::npos);
    EXPECT_NE(all.find("原文 改"), std::string::npos);
    EXPECT_EQ(texts(m_a), texts(m_b));
}

// Another writer (a copied data folder using this machine's id, a restored
// backup, a sync engine settling a conflict its own way) puts a version into
// this machine's own file. It is merged like any other machine's version,
// nothing of it or of this machine's note is lost, and the file ends up
// holding this machine's note again.
TEST_F(SyncTwoMachines, AnotherWritersVersionInThisMachinesOwnFileIsMerged) {
    // One overwrite of A's own note file. write turns the version read from the file, or the
    // file's first text, into what the other writer leaves. words must appear on both machines
    // afterwards, and copies counts the conflict copies expected.
    struct Case {
        const char* name;
        // The version the other writer leaves, made from what the file holds.
        std::function<void(sync::Version&, const std::string& old_file)> write;
        bool save_first;                 // this machine saves the note before its next pass
        std::vector<std::string> words;  // on both machines afterwards
        std::size_t copies;
    };
    // A's device id is used to advance A's own counter in the backup case.
    const std::string a_id = m_a.state->sync().device_id();
    const Case cases[] = {
        {"the same counter, other text",
         [&](sync::Version& v, const std::string&) {
             v.content = "<p>另一个写入者的版本</p>";
             // The stamp moves on 1000 ms while the counters stay equal.
             v.stamp += 1000;
         },
         false,
         {"另一个写入者的版本", "甲的第二版"},
         1},
        {"the same counter, and a save here before the next pass",
         [&](sync::Version& v, const std::string&) {
             v.content = "<p>另一个写入者的版本</p>";
             v.stamp += 1000;
         },
         true,
         {"另一个写入者的版本", "保存在读取之前"},
         1},
        {"a counter ahead of ours (our data folder restored from a backup)",
         [&](sync::Version& v, const std::string&) {
             v.content = "<p>备份之后写的</p>";
             // Advancing A's own counter makes the file ahead of what A's store holds.
             v.vector[a_id] += 1;
         },
         false,
         {"备份之后写的"},
         0},
        {"an older version of ours put back",
         [&](sync::Version& v, const std::string& old_file) {
             // Puts back the file text saved after the first version, older than A's current one.
             v = *sync::parse_note_file(old_file, v.uid);
         },
         false,
         {"甲的第二版"},
         0},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own note under a distinct title built from the round counter.
        const std::string title = "笔记" + std::to_string(++round);
        const auto id = m_a.create(title, "<p>第一版</p>");
        m_a.app.run_posted();
        exchange();
        std::string uid;
        // Finds the uid by parsing each file in A's folder and matching the title.
        for (const auto& entry : fs::directory_iterator(device_notes(m_a))) {
            auto v = sync::parse_note_file(read_file(entry.path()), entry.path().stem().string());
            if (v && v->title == title) uid = v->uid;
        }
        ASSERT_FALSE(uid.empty());
        const fs::path file = device_notes(m_a) / (uid + ".json");
        // The first version's file text, used by the case that puts an older version back.
        const std::string first_file = read_file(file);
        m_a.save(id, title, "<p>甲的第二版</p>");
        m_a.app.run_posted();
        exchange();

        auto version = sync::parse_note_file(read_file(file), uid);
        ASSERT_TRUE(version);
        c.write(*version, first_file);
        write_file(file, sync::note_file_text(*version));
        // Here A saves after the file was overwritten but before its next pass reads it.
        if (c.save_first) {
            m_a.save(id, title, "<p>保存在读取之前</p>");
            m_a.app.run_posted();
        }
        exchange();

        for (Machine* m : {&m_a, &m_b}) {
            std::string all;
            std::size_t copies = 0;
            for (const auto& note : m->notes()) {
                const std::string t = note["title"];
                // starts_with also catches conflict copies whose titles extend the original, and
                // any title that differs counts as a copy.
                if (!t.starts_with(title)) continue;
                all += t + note["content"].get<std::string>();
                if (t != title) ++copies;
            }
            for (const auto& word : c.words) EXPECT_NE(all.find(word), std::string::npos) << word;
            EXPECT_EQ(copies, c.copies);
        }
        EXPECT_EQ(texts(m_a), texts(m_b));
        // The file holds this machine's note again, and reading it back
        // brings nothing new: no rewrite, no import.
        auto held = sync::parse_note_file(read_file(file), uid);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->content, (*m_a.titled(title))["content"]);
        // Two more passes: a settled state writes and imports nothing, however often it is synced.
        for (int again = 0; again < 2; ++again) {
            const auto report = m_a.sync();
            EXPECT_EQ(report["written"], 0) << report.dump();
            EXPECT_EQ(report["imported"], 0) << report.dump();
        }
    }
}

TEST_F(SyncTwoMachines, TornGarbageAndNewerFilesAreSkippedAndRetried) {
    m_a.create("t", "<p>x</p>");
    m_a.sync();
    const auto file = fs::directory_iterator(device_notes(m_a))->path();
    const std::string good = read_file(file);
    // Half the text stands for a torn write.
    write_file(file, good.substr(0, good.size() / 2));
    auto report = m_b.sync();
    EXPECT_EQ(report["imported"], 0);
    // The torn file counts as one error and nothing is imported. Restoring it then imports the
    // note, so a failed file is retried.
    EXPECT_EQ(report["errors"].size(), 1u);
    EXPECT_TRUE(m_b.notes().empty());
    write_file(file, good);
    EXPECT_EQ(m_b.sync()["imported"], 1);

    const std::string newer_uid(32, '9');
    std::string newer = good;
    // 10 is the length of "format":1. Format 7 is one this build does not read.
    newer.replace(newer.find("\"format\":1"), 10, "\"format\":7");
    const std::string uid = file.stem().string();
    // The uid inside the text is replaced too, so the file claims a distinct note.
    newer.replace(newer.find(uid), uid.size(), newer_uid);
    write_file(device_notes(m_a) / (newer_uid + ".json"), newer);
    m_b.sync();
    // Two passes show the newer file stays skipped: B keeps one note, the last error names its
    // uid, and the file is left untouched.
    m_b.sync();
    EXPECT_EQ(m_b.notes().size(), 1u);
    const auto status = m_b.run("get_sync_status");
    EXPECT_NE(status["lastError"].get<std::string>().find(newer_uid), std::string::npos);
    EXPECT_EQ(read_file(device_notes(m_a) / (newer_uid + ".json")), newer);
}

TEST_F(SyncTwoMachines, AWriteCutShortIsNeverReadAndIsClearedByItsWriter) {
    m_a.create("t", "<p>x</p>");
    const auto file = fs::directory_iterator(device_notes(m_a))->path();
    const std::string half = read_file(file).substr(0, 40);
    // Two partial files: this program's own temporary name and a dot-prefixed temporary of a
    // file-sync program. Neither may be read as a note.
    write_file(device_notes(m_a) / ".quillmere-tmp-0123abcd", half);
    write_file(device_notes(m_a) / (".syncthing." + file.filename().string() + ".tmp"), half);
    const auto report = m_b.sync();
    EXPECT_EQ(report["imported"], 1);
    EXPECT_TRUE(report["errors"].empty()) << report.dump();
    m_a.sync();
    // A clears its own leftover temporary file on its next pass.
    EXPECT_FALSE(fs::exists(device_notes(m_a) / ".quillmere-tmp-0123abcd"));
}

TEST_F(SyncTwoMachines, ASaveStartedBeforeAnImportIsMergedNotOverwritten) {
    const auto id = m_a.create("t", "<p>一</p><p>二</p>");
    exchange();
    const auto on_b = (*m_b.titled("t"))["id"].get<std::int64_t>();
    m_a.save(id, "t", "<p>一 甲</p><p>二</p>");
    m_a.sync();
    m_b.sync();  // the import changes the note B's page is editing
    // The page kept its unsaved edit, begun on the version before the import.
    m_b.save(on_b, "t", "<p>一</p><p>二 乙</p>");
    // Commits B's save before the exchange.
    m_b.app.run_posted();
    exchange();
    // The result keeps A's imported paragraph and B's later edit together.
    EXPECT_EQ(texts(m_b), std::vector<std::string>{"t|<p>一 甲</p><p>二 乙</p>"});
    EXPECT_EQ(texts(m_a), texts(m_b));
}

TEST(SyncSettings, FolderChecksStatusAndStopping) {
    TempDataFolder folder;
    Machine m(folder.root() / "data");
    // With no sync folder set, sync_now fails, the status is disabled and no sync.json is written.
    EXPECT_EQ(m.error_of("sync_now"), "未设置同步");
    auto status = m.run("get_sync_status");
    EXPECT_FALSE(status["enabled"]);
    EXPECT_TRUE(status["folder"].is_null());
    EXPECT_FALSE(fs::exists(folder.root() / "data" / "sync.json"));

    write_file(folder.root() / "file", "x");
    // find returning 0 checks that the message begins with this text; more detail may follow it.
    EXPECT_EQ(m.error_of("set_sync_folder", {{"path", (folder.root() / "missing").string()}})
                  .find("同步文件夹不存在"),
              0u);
    EXPECT_EQ(m.error_of("set_sync_folder", {{"path", (folder.root() / "file").string()}})
                  .find("同步位置不是文件夹"),
              0u);
    // Failed attempts leave no sync.json behind.
    EXPECT_FALSE(fs::exists(folder.root() / "data" / "sync.json"));

    fs::create_directories(folder.root() / "Sync");
    status = m.run("set_sync_folder",
                   {{"path", (folder.root() / "Sync").string()}, {"deviceName", "  书房 "}});
    EXPECT_TRUE(status["enabled"]);
    // The device name comes back trimmed.
    EXPECT_EQ(status["deviceName"], "书房");
    EXPECT_TRUE(sync::is_hex_id(status["deviceId"].get<std::string>()));
    EXPECT_FALSE(status["engineDetected"]);
    // An empty marker file in the sync folder is enough to turn engineDetected on.
    write_file(folder.root() / "Sync" / ".stfolder", "");
    EXPECT_TRUE(m.run("get_sync_status")["engineDetected"]);

    m.create("t", "<p>x</p>");
    m.sync();
    // status_line reads from the data folder alone and names this device.
    EXPECT_NE(sync::status_line(folder.root() / "data").find("本机：书房"), std::string::npos);

    // Stopping keeps every note and leaves the folder as it is.
    const auto before = std::distance(fs::recursive_directory_iterator(folder.root() / "Sync"), {});
    status = m.run("set_sync_folder", {{"path", nullptr}});
    EXPECT_FALSE(status["enabled"]);
    EXPECT_EQ(m.notes().size(), 1u);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder.root() / "Sync"), {}), before);
    // After stopping, the status line shows the same not-set text as the sync_now error.
    EXPECT_EQ(sync::status_line(folder.root() / "data"), "未设置同步");
    EXPECT_EQ(m.error_of("sync_now"), "未设置同步");
    // The device id stays with the data folder.
    EXPECT_EQ(m.run("get_sync_status")["deviceId"], status["deviceId"]);
}

}  // namespace
}  // namespace quillmere
