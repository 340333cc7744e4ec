// Writing the store as Markdown files: `quillmere --export DIR`.
#include "export/export_notes.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "shell/headless/headless_shell.hpp"
#include "core/paths.hpp"
#include "temp_data_folder.hpp"

namespace quillmere::exporting {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDataFolder;
using testing_support::write_file;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

class Export : public testing::Test {
protected:
    void SetUp() override {
        auto state = AppState::open(*app_data_dir());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
    }
    std::int64_t add(const std::string& title, const std::string& content) {
        auto db = m_state->db();
        auto note = (*db)->create_note();
        EXPECT_TRUE(note);
        EXPECT_TRUE((*db)->save_note(note->id, title, content));
        return note->id;
    }
    fs::path out() const { return m_folder.root() / "out dir" / "notes"; }

    TempDataFolder m_folder;
    std::unique_ptr<AppState> m_state;  // the running program's connection stays open
};

TEST_F(Export, WritesNamedFilesWithLinksAndPicturesAndLeavesTheStoreAlone) {
    write_file(m_folder.images() / "img-1.png", "PNG-BYTES");
    const auto first = add("读书 笔记", "<p>见 <a class=\"editor-link\" href=\"quillmere-note://3\" "
                                   "data-link-kind=\"note\">计划</a></p>"
                                   "<img class=\"editor-image\" src=\"quillmere-image://img-1.png\" "
                                   "data-image-name=\"img-1.png\" alt=\"img-1.png\">");
    add("读书 笔记", "<p>same title</p>");
    add("", "<p>untitled links to <a href=\"quillmere-note://1\" data-link-kind=\"note\">one</a></p>"
            "<img data-image-name=\"../quillmere.db\"><img data-image-name=\"gone.png\">");
    ASSERT_EQ(first, 1);
    write_file(out() / "已有.md", "mine");
    add("已有", "<p>x</p>");

    const std::string store_before = read_file(m_folder.data() / "quillmere.db");
    ASSERT_EQ(run_export(m_folder.data(), out()), 0);
    EXPECT_EQ(read_file(m_folder.data() / "quillmere.db"), store_before);

    EXPECT_EQ(listing(out()), (std::set<std::string>{"读书 笔记.md", "读书 笔记 (2).md", "未命名笔记 3.md",
                                                      "已有.md", "已有 (2).md", "images", "images/img-1.png"}));
    EXPECT_EQ(read_file(out() / "读书 笔记.md"),
              "# 读书 笔记\n\n见 [计划](未命名笔记%203.md)\n\n![](images/img-1.png)\n");
    EXPECT_EQ(read_file(out() / "未命名笔记 3.md"),
              "untitled links to [one](读书%20笔记.md)\n\n\\[图片\\]\\[图片\\]\n");
    EXPECT_EQ(read_file(out() / "images/img-1.png"), "PNG-BYTES");
    EXPECT_EQ(read_file(out() / "已有.md"), "mine");  // never replaced
    EXPECT_EQ(read_file(out() / "已有 (2).md"), "# 已有\n\nx\n");
}

TEST_F(Export, AFolderThatCannotBeWrittenFailsAndLeavesNothingBehind) {
    add("a", "<p>a</p>");
    write_file(m_folder.root() / "plain-file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export(m_folder.data(), m_folder.root() / "plain-file" / "out"), 1);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(message.starts_with("导出失败：")) << message;
    EXPECT_NE(message.find("plain-file"), std::string::npos) << message;

    // A failure half-way (the pictures' folder name is taken by a file)
    // removes the notes already written and the folders the export made.
    write_file(m_folder.images() / "p.png", "P");
    add("b", "<img data-image-name=\"p.png\">");
    write_file(out() / "images", "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export(m_folder.data(), out()), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listing(out()), (std::set<std::string>{"images"}));

}

TEST_F(Export, MissingStoreIsAClearFailure) {
    const fs::path elsewhere = m_folder.root() / "empty-data";
    fs::create_directories(elsewhere);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export(elsewhere, out()), 1);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("找不到笔记数据库"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(elsewhere / "quillmere.db"));
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(Export, TheCommandWritesOnlyIntoAFolderChosenInTheDialog) {
    add("一", "<p>x</p>");
    shell::headless::HeadlessApplication app;
    auto& main = app.add_window("main");
    auto& preview = app.add_window("note-preview");
    const CommandHandler handler(*m_state);
    const auto run = [&](shell::Window& caller, const std::string& target) {
        const nlohmann::json args{{"targetPath", target}};
        return handler.handle(app, CommandRequest{"export_notes", args, caller});
    };

    const auto unchosen = run(main, out().string());
    ASSERT_FALSE(unchosen);
    EXPECT_EQ(unchosen.error(), "导出文件夹无效：请在对话框中选择文件夹");
    EXPECT_FALSE(fs::exists(out()));

    app.choose_in_dialog(out().string());
    EXPECT_FALSE(run(preview, out().string()));
    EXPECT_FALSE(fs::exists(out()));
    const auto done = run(main, out().string() + "/");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, (nlohmann::json{{"notes", 1}, {"pictures", 0}, {"missingPictures", nlohmann::json::array()}}));
    EXPECT_EQ(read_file(out() / "一.md"), "# 一\n\nx\n");
}

}  // namespace
}  // namespace quillmere::exporting
