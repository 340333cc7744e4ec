// The command handler: names, argument reading, the note and picture commands,
// both the parsed-JSON road and the raw-text road.
#include "core/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/paths.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using nlohmann::json;
using testing_support::TempDataFolder;

// Members, including m_folder and m_main, are built before SetUp runs, so the application state is
// opened after the temporary folder object exists; each test then gets a fresh state and handler.
class Commands : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
    }

    // Answers become plain JSON so tests can compare them; an error passes through with its text
    // unchanged.
    static shell::Result<json> as_json(shell::Result<Answer> answer) {
        if (!answer) return std::unexpected(answer.error());
        return json(*answer);
    }
    // run takes the parsed-JSON road and run_text the raw-text road; most tests send each case
    // down both and expect the same outcome.
    shell::Result<json> run(const std::string& name, const json& args = json::object()) {
        return as_json(m_handler->handle(m_app, CommandRequest{name, args, m_main}));
    }
    shell::Result<json> run_text(std::string_view name, std::string_view args) {
        return as_json(m_handler->handle_text(m_app, m_main, name, args));
    }
    // Successes are wrapped in "(succeeded: ...)" so a success can never be mistaken for an
    // expected error string.
    std::string error_of(const shell::Result<json>& answer) {
        return answer ? "(succeeded: " + answer->dump() + ")" : answer.error();
    }
    std::size_t note_count() { return run("list_notes")->size(); }
    // The images folder may not exist until the first picture is saved, which counts as zero;
    // otherwise every entry in the folder is counted.
    std::size_t image_count() {
        if (!std::filesystem::exists(m_folder.images())) return 0;
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(m_folder.images()), {}));
    }

    TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    // Initialised from m_app, which is declared earlier and so already constructed.
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
};

// Names are matched exactly: case, a trailing space and the empty name all count as unknown, and
// the unknown name is reported even when the argument text "{" is malformed, so names are checked
// before arguments are parsed.
TEST_F(Commands, UnknownOrMiscasedNamesRunNothing) {
    for (const char* name : {"List_notes", "LIST_NOTES", "create_notes", "", "create_note "}) {
        EXPECT_EQ(error_of(run(name)), std::string("unknown command: ") + name);
        EXPECT_EQ(error_of(run_text(name, "{")), std::string("unknown command: ") + name);
    }
    EXPECT_EQ(note_count(), 0u);
}

// Walks one note through its life: the first id is 1, the title is stored with its spaces
// untouched, null and empty queries both list everything, deleting twice answers null both times,
// and saving a deleted id fails with the store's own message.
TEST_F(Commands, NoteCommandsRoundTrip) {
    auto created = run("create_note");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ((*created)["id"], 1);
    EXPECT_EQ((*created)["createdAt"], (*created)["updatedAt"]);

    auto saved = run("save_note", {{"id", 1}, {"title", " 标题 "}, {"content", "<p>x</p>"}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["title"], " 标题 ");
    EXPECT_EQ((*saved)["content"], "<p>x</p>");

    EXPECT_EQ(run("list_notes", {{"query", nullptr}})->size(), 1u);
    EXPECT_EQ(run("list_notes", {{"query", ""}})->size(), 1u);
    EXPECT_EQ(run("list_notes", {{"query", "nothing like it"}})->size(), 0u);

    EXPECT_EQ(*run("delete_note", {{"id", 1}}), nullptr);
    EXPECT_EQ(*run("delete_note", {{"id", 1}}), nullptr);
    EXPECT_EQ(error_of(run("save_note", {{"id", 1}, {"title", ""}, {"content", ""}})),
              "Query returned no rows");
}

// Each case goes down both roads; at the end there is still exactly one note with an empty title
// and no picture, so no refused call changed anything.
TEST_F(Commands, ArgumentErrorsNameTheArgumentAndChangeNothing) {
    ASSERT_TRUE(run("create_note"));
    struct Case {
        const char* name;
        json args;
        const char* message;
    } cases[] = {
        {"save_note",
         {{"id", 1}, {"content", "x"}},
         "invalid args `title` for command `save_note`: missing required key title"},
        {"save_note",
         {{"id", "1"}, {"title", "x"}, {"content", "x"}},
         "invalid args `id` for command `save_note`: expected an integer that fits a signed "
         "64-bit integer, got a string"},
        {"save_note",
         {{"id", 1.0}, {"title", "x"}, {"content", "x"}},
         "invalid args `id` for command `save_note`: expected an integer that fits a signed "
         "64-bit integer, got 1.0"},
        {"save_note",
         {{"id", 9223372036854775808ull}, {"title", "x"}, {"content", "x"}},
         "invalid args `id` for command `save_note`: expected an integer that fits a signed "
         "64-bit integer, got 9223372036854775808"},
        // Read in order: the id's error wins over the missing title.
        {"save_note",
         {{"id", nullptr}},
         "invalid args `id` for command `save_note`: expected "
         "an integer that fits a signed 64-bit integer, got null"},
        {"save_note",
         {{"id", 1}, {"title", "x"}, {"content", 5}},
         "invalid args `content` for command `save_note`: expected a string, got an integer"},
        {"delete_note", json::object(),
         "invalid args `id` for command `delete_note`: missing "
         "required key id"},
        {"list_notes",
         {{"query", 5}},
         "invalid args `query` for command `list_notes`: expected "
         "a string or null, got an integer"},
        {"save_pasted_image",
         {{"extension", "png"}},
         "invalid args `bytes` for command `save_pasted_image`: missing required key bytes"},
        {"save_pasted_image",
         {{"bytes", {1, 256}}},
         "invalid args `bytes` for command `save_pasted_image`: element 1 is 256, not an "
         "integer from 0 to 255"},
        {"save_pasted_image",
         {{"bytes", {1}}, {"extension", 3}},
         "invalid args `extension` for command `save_pasted_image`: expected a string or null, "
         "got an integer"},
        {"resolve_pasted_image", json::object(),
         "invalid args `filename` for command `resolve_pasted_image`: missing required key "
         "filename"},
        {"export_pasted_image",
         {{"filename", "a.png"}},
         "invalid args `targetPath` for command `export_pasted_image`: missing required key "
         "targetPath"},
        {"open_local_path",
         {{"path", false}},
         "invalid args `path` for command `open_local_path`: expected a string, got a boolean"},
        {"create_note", json::array(),
         "invalid args for command `create_note`: expected a JSON "
         "object, got an array"},
    };
    // The raw road gets the same arguments serialised, so its error text must match the parsed
    // road's word for word.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(run(c.name, c.args)), c.message);
        EXPECT_EQ(error_of(run_text(c.name, c.args.dump())), c.message);
    }
    EXPECT_EQ(note_count(), 1u);
    EXPECT_EQ((*run("list_notes"))[0]["title"], "");
    EXPECT_EQ(image_count(), 0u);
}

/// A NUL would cut a path short at the system call; a number beyond the range
/// of a double would escape as the JSON library's own exception text. Both get
/// the argument message, and nothing is read, written or started.
TEST_F(Commands, NulInPathsAndNumbersOutOfRangeGetTheArgumentMessage) {
    // The file "a" is what both "a\0.png" and "a\0" would be cut to at a NUL, so a cut name would
    // find a real file; with "a.png" the image count stays 2 if nothing is written or removed.
    testing_support::write_file(m_folder.images() / "a.png", "picture");
    testing_support::write_file(m_folder.images() / "a", "another file");
    // The export target is chosen in the dialog, so the export would be allowed if the NUL were
    // ignored; the file must still never appear.
    const std::string cut = (m_folder.root() / "out.png").string();
    m_app.choose_in_dialog(cut);
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"resolve_pasted_image", R"({"filename":"a\u0000.png"})",
         "invalid args `filename` for command `resolve_pasted_image`: a file name or path cannot "
         "contain a NUL character"},
        {"resolve_pasted_image_path", R"({"filename":"a\u0000"})",
         "invalid args `filename` for command `resolve_pasted_image_path`: a file name or path "
         "cannot contain a NUL character"},
        {"export_pasted_image", R"({"filename":"a\u0000.png","targetPath":")" + cut + "\"}",
         "invalid args `filename` for command `export_pasted_image`: a file name or path cannot "
         "contain a NUL character"},
        {"export_pasted_image", R"({"filename":"a.png","targetPath":")" + cut + R"(\u0000.txt"})",
         "invalid args `targetPath` for command `export_pasted_image`: a file name or path cannot "
         "contain a NUL character"},
        {"open_local_path", R"({"path":"/etc\u0000/passwd"})",
         "invalid args `path` for command `open_local_path`: a file name or path cannot contain a "
         "NUL character"},
        {"delete_note", R"({"id":1e400})",
         "invalid args `id` for command `delete_note`: the number is out of range"},
        {"save_note", R"({"title":"x","content":"y","id":-1e400})",
         "invalid args `id` for command `save_note`: the number is out of range"},
        {"save_pasted_image", R"({"bytes":[1,2,1e999]})",
         "invalid args `bytes` for command `save_pasted_image`: the number is out of range"},
        {"list_notes", R"({"query":"x","limit":{"n":[1e400]}})",
         "invalid args `limit` for command `list_notes`: the number is out of range"},
        {"create_note", "1e400",
         "invalid args for command `create_note`: a number is out of range"},
    };
    // One note exists so that an id the store could act on is present; the note count must stay 1.
    ASSERT_TRUE(run("create_note"));
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(run_text(c.name, c.text)), c.message) << c.text;
        // answer_text is checked too, since it writes the answer as text and must refuse with the
        // same message.
        const auto text = m_handler->answer_text(m_app, m_main, c.name, c.text);
        EXPECT_EQ(text ? "(succeeded: " + *text + ")" : text.error(), c.message) << c.text;
        // The parsed road is tried only where the library itself accepts the text; the
        // out-of-range numbers are refused by the parser, so those cases go only through the text
        // roads.
        const json parsed = json::parse(c.text, nullptr, false);
        if (!parsed.is_discarded()) {
            EXPECT_EQ(error_of(run(c.name, parsed)), c.message) << c.text;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_EQ(note_count(), 1u);
    EXPECT_EQ(image_count(), 2u);
}

// The signed 64-bit extremes, 9223372036854775807 and -9223372036854775808, are read as ids;
// deleting an id with no note still answers null.
TEST_F(Commands, LargestAndSmallestIdsAreAccepted) {
    for (const char* text : {R"({"id":9223372036854775807})", R"({"id":-9223372036854775808})"}) {
        EXPECT_EQ(*run_text("delete_note", text), nullptr) << text;
    }
}

// Empty text, a trailing comma, an unclosed array and a cut-off literal all give the same message
// prefix; " null " as the whole argument text is accepted for a command that takes no arguments.
TEST_F(Commands, MalformedArgumentTextIsAClearError) {
    for (const char* text : {"{", "", "{\"id\":1,}", "[1", "nul"}) {
        const std::string error = error_of(run_text("delete_note", text));
        EXPECT_TRUE(error.starts_with("invalid JSON arguments for command `delete_note`: "))
            << error;
    }
    EXPECT_TRUE(run_text("create_note", " null "));
}

// After the store lock is poisoned, note commands fail with the lock message even when their
// arguments are valid, while save_pasted_image still succeeds, so pictures do not depend on that
// lock.
TEST_F(Commands, PoisonedLockStopsNoteCommandsOnly) {
    poison_store_lock_for_testing(*m_state);
    for (const char* name : {"list_notes", "create_note"}) {
        EXPECT_EQ(error_of(run(name)), "poisoned lock: another task failed inside");
    }
    EXPECT_EQ(error_of(run("save_note", {{"id", 1}, {"title", ""}, {"content", ""}})),
              "poisoned lock: another task failed inside");
    // Argument errors are found before the lock is asked for.
    EXPECT_NE(error_of(run("delete_note")).find("invalid args `id`"), std::string::npos);
    EXPECT_TRUE(run("save_pasted_image", {{"bytes", {1, 2}}}));
}

/// Every command the table keeps for the main window refuses any other window,
/// before its arguments are read; the others answer it as they answer the main one.
TEST_F(Commands, MainWindowCommandsRefuseOtherWindows) {
    // A second window that is not the main one; every table entry marked main_window_only is sent
    // from it with "{}", which would raise a missing-argument error if arguments were read before
    // the window was checked.
    auto& preview = m_app.add_window("note-preview");
    std::size_t marked = 0;
    for (const std::string& name : m_handler->table().names()) {
        const Command* command = m_handler->table().lookup(name);
        ASSERT_NE(command, nullptr) << name;
        if (!command->traits.main_window_only) continue;
        ++marked;
        EXPECT_EQ(error_of(as_json(m_handler->handle_text(m_app, preview, name, "{}"))),
                  "command `" + name + "` is not allowed for window note-preview");
    }
    // Guards against a vacuous pass: at least one command must carry the main-window mark.
    EXPECT_GT(marked, 0u);
    ASSERT_TRUE(run("create_note"));
    // list_notes is not main-only, so the preview gets the same single note the main window would.
    auto listed = as_json(m_handler->handle_text(m_app, preview, "list_notes", "{}"));
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u);
}

/// save_pasted_image from raw text: the fast scan and the parsed road agree.
TEST_F(Commands, SavePastedImageFromTextAcceptsAndRefusesLikeTheParsedRoad) {
    using std::string_literals::operator""s;
    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // what the file holds; nullopt: refused
        std::string extension_or_error;    // the file's extension, or how the error starts
    } cases[] = {
        {R"({"bytes":[137,80,78,71]})", "\x89PNG", "png"},
        {" {\n \"extension\" : \"JPEG \" , \"bytes\" : [ 0 , 255 , 10 ] }\n", "\0\xff\n"s, "jpg"},
        {R"({"bytes":[65],"extension":null,"other":{"x":[1,"]"]}})", "A", "png"},
        {R"({"bytes":[66],"extension":"gif","bytes":[67]})", "C", "gif"},
        {R"({"b\u0079tes":[68]})", "D", "png"},
        {R"({"bytes":[-0]})", "\0"s, "png"},  // an integer, unusual but fine
        {R"({"bytes":[]})", std::nullopt, "图片数据为空"},
        {R"({"bytes":[1.0]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[1e2]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[-1]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[256]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[1000]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":["1"]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[[1]]})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":[null]})", std::nullopt, "invalid args `bytes`"},
        // The Base64 form pages send; an escaped character takes the parsed road.
        {R"({"bytes":"AQID"})", "\x01\x02\x03", "png"},
        {R"({"extension":"gif","bytes":"iVBORw=="})", "\x89PNG", "gif"},
        {R"({"bytes":"AQI="})", "\x01\x02", "png"},
        {R"({"bytes":"\/w=="})", "\xff", "png"},
        {R"({"bytes":""})", std::nullopt, "图片数据为空"},
        {R"({"bytes":"AQI"})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":"AQJ="})", std::nullopt, "invalid args `bytes`"},  // bits left over
        {R"({"bytes":"A==="})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":"AQ==AQ=="})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":"AQ!D"})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":"AQID\n"})", std::nullopt, "invalid args `bytes`"},
        {R"({"bytes":"AQ-_"})", std::nullopt, "invalid args `bytes`"},  // the URL alphabet
        {R"({"bytes":[1],"extension":7})", std::nullopt, "invalid args `extension`"},
        {R"({"bytes":[01]})", std::nullopt, "invalid JSON arguments"},
        {R"({"bytes":[1,]})", std::nullopt, "invalid JSON arguments"},
        {R"({"bytes":[1] "x":1})", std::nullopt, "invalid JSON arguments"},
        {R"({"bytes":[1]} trailing)", std::nullopt, "invalid JSON arguments"},
        {R"({"bytes":[1],"extension":"png)", std::nullopt, "invalid JSON arguments"},
        {R"({"bytes":[1],"x":tru})", std::nullopt, "invalid JSON arguments"},
        {R"([1,2])", std::nullopt, "invalid args for command"},
    };
    // Accepted rows check the returned file name's extension and the exact bytes on disk; refused
    // rows check only the start of the error.
    for (const auto& c : cases) {
        auto answer = run_text("save_pasted_image", c.text);
        if (c.bytes) {
            ASSERT_TRUE(answer) << c.text << ": " << answer.error();
            const std::string name = answer->get<std::string>();
            EXPECT_TRUE(name.ends_with("." + c.extension_or_error)) << c.text << " -> " << name;
            EXPECT_EQ(testing_support::read_file(m_folder.images() / name), *c.bytes) << c.text;
        } else {
            ASSERT_FALSE(answer) << c.text;
            EXPECT_TRUE(answer.error().starts_with(c.extension_or_error))
                << c.text << ": " << answer.error();
        }
    }
}

/// A page names where a picture is written; only a file the user picked in the
/// save dialog of this run is accepted, whatever spelling of another place.
TEST_F(Commands, ExportWritesOnlyToAFileChosenInTheSaveDialog) {
    // The three bytes 7, 8, 9 are saved first so there is a picture to export; its file name is
    // the answer.
    auto saved = run("save_pasted_image", {{"bytes", {7, 8, 9}}});
    ASSERT_TRUE(saved) << saved.error();
    const auto out = m_folder.root() / "out";
    const std::string chosen = (out / "picture.png").string();
    const std::string refused = "只能保存到在本程序的保存对话框中选择的位置";

    // Runs the export through the parsed road; the loop below repeats each refusal through the
    // text road as well.
    auto export_to = [&](const std::string& target) {
        return run("export_pasted_image", {{"filename", *saved}, {"targetPath", target}});
    };
    // Nothing has been chosen yet: not even the path that will be chosen later.
    EXPECT_EQ(error_of(export_to(chosen)), refused);
    // Records a path as picked in this run's save dialog; only a path that leads to it is accepted
    // from now on.
    m_app.choose_in_dialog(chosen);
    // Each target is refused even though some share the name, the folder or a path that climbs
    // back out with "..", because none of them leads to the chosen file.
    const std::string unchosen[] = {
        (out / "other.png").string(),
        (out / "picture.png.bak").string(),
        "out/picture.png",                           // relative
        (m_folder.root() / "picture.png").string(),  // same name, other folder
        (out / "sub" / ".." / ".." / "picture.png").string(),
        out.string(),  // the folder of a chosen file
        (m_folder.data() / "notes.db").string(),
    };
    for (const std::string& target : unchosen) {
        EXPECT_EQ(error_of(export_to(target)), refused) << target;
        EXPECT_EQ(error_of(run_text("export_pasted_image",
                                    json{{"filename", *saved}, {"targetPath", target}}.dump())),
                  refused)
            << target;
    }
    // Neither the chosen folder nor a same-named file elsewhere was created by any refused call.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(m_folder.root() / "picture.png"));

    // Accepted spellings: the exact path, the path with surrounding whitespace, and one whose "."
    // and "sub/.." steps lead back to it; the file is removed before each export so every pass
    // must write it again.
    for (const std::string& target :
         {chosen, " " + chosen + "\n", (out / "." / "sub" / ".." / "picture.png").string()}) {
        std::filesystem::remove(chosen);
        auto exported = export_to(target);
        ASSERT_TRUE(exported) << target << ": " << exported.error();
        EXPECT_EQ(testing_support::read_file(chosen), "\x07\x08\x09") << target;
    }
}

TEST_F(Commands, AnswerTextRunsTheNamedCommandAndWritesItsAnswer) {
    // The answer is JSON text; for a saved picture it is a JSON string, which is parsed to get the
    // file name.
    auto answer = m_handler->answer_text(m_app, m_main, "save_pasted_image", R"({"bytes":[7]})");
    ASSERT_TRUE(answer) << answer.error();
    const auto name = json::parse(*answer).get<std::string>();
    EXPECT_EQ(testing_support::read_file(m_folder.images() / name), "\x07");
    auto created = m_handler->answer_text(m_app, m_main, "create_note", "{}");
    ASSERT_TRUE(created) << created.error();
    // A created note's answer text is a JSON object starting with its id.
    EXPECT_EQ(created->rfind(R"({"id":)", 0), 0u) << *created;
    EXPECT_EQ(m_handler->answer_text(m_app, m_main, "x", "{}").error(), "unknown command: x");
}

/// open_local_path answers through the reply once the opener has ended: null
/// when it succeeded, its error output when it failed. Until then nothing has
/// answered, and the synchronous road says it is still running.
TEST_F(Commands, OpenLocalPathRepliesWhenTheOpenerHasEnded) {
    testing_support::SavedEnvironment environment;
    const auto bin = m_folder.root() / "bin";
    const char* path = std::getenv("PATH");
    // The test's bin folder goes first in PATH, so the fake xdg-open written there is found before
    // any other.
    environment.set("PATH", bin.string() + ":" + (path ? path : ""));
    const auto opener = bin / "xdg-open";
    const auto args = json{{"path", m_folder.root().string()}}.dump();
    // Queued posting holds replies until the children are waited for, which is why no reply may
    // exist right after answer_later returns.
    m_app.set_post_mode(shell::headless::PostMode::Queued);
    for (const auto& [body, expected] : std::vector<std::pair<std::string, std::string>>{
             {"exit 0", "null"},
             {"echo 'no handler for inode/directory' >&2; exit 4",
              "no handler for inode/directory"}}) {
        SCOPED_TRACE(body);
        // Each pass rewrites the opener as a shell script; mode 0755 makes it executable.
        testing_support::write_file(opener, "#!/bin/sh\n" + body + "\n");
        ::chmod(opener.c_str(), 0755);
        std::vector<shell::Result<std::string>> replies;
        m_handler->answer_later(
            m_app, m_main, "open_local_path", args,
            [&](shell::Result<std::string> reply) { replies.push_back(std::move(reply)); });
        EXPECT_TRUE(replies.empty());
        // Waiting ends exactly one child, the opener, and only then is its single reply delivered.
        EXPECT_EQ(m_app.wait_children(), 1u);
        ASSERT_EQ(replies.size(), 1u);
        const std::string got = replies[0] ? *replies[0] : replies[0].error();
        EXPECT_NE(got.find(expected), std::string::npos) << got;
        // Only an exit status of 0 answers with a value; a failure answers with the error output
        // the script wrote.
        EXPECT_EQ(replies[0].has_value(), expected == "null");
    }
    // The synchronous road cannot wait for the opener, so it answers with this message instead.
    EXPECT_EQ(error_of(run_text("open_local_path", args)),
              "command `open_local_path` is still running; its answer comes later");
    // Waits for the opener that last call may have started, so no child outlives the test.
    m_app.wait_children();
}

}  // namespace
}  // namespace quillmere
