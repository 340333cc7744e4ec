// build/quillmere-invoke as a person or a script runs it. Skipped when the
// binary is not beside this build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "temp_data_folder.hpp"

namespace {

using quillmere::testing_support::TempDataFolder;

// Walks up from the folder of the running test binary, read through /proc/self/exe, checking each
// folder and its build subfolder. An empty path means none was found; this also happens when the
// link cannot be read, since the loop then never runs.
std::filesystem::path find_invoke() {
    std::error_code error;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        for (const auto& candidate :
             {folder / "quillmere-invoke", folder / "build" / "quillmere-invoke"}) {
            if (std::filesystem::exists(candidate)) return candidate;
        }
    }
    return {};
}

// code stays -1 when the process did not exit normally, such as on a signal.
struct Run {
    int code = -1;
    std::string out;
    std::string err;
};

/// Runs the harness through the shell with `input` on standard input: a
/// redirected file, or a pipe with `through_pipe`.
Run invoke(const TempDataFolder& folder, const std::string& arguments,
           const std::string& input = "", bool through_pipe = false) {
    // The three files sit in the folder's root and are overwritten on each call.
    const auto in = folder.root() / "stdin", out = folder.root() / "stdout",
               err = folder.root() / "stderr";
    quillmere::testing_support::write_file(in, input);
    // The binary's path is single-quoted for the shell. Arguments go in as written, so callers
    // quote JSON themselves.
    const std::string program = "'" + find_invoke().string() + "' " + arguments;
    const std::string command = (through_pipe ? "cat '" + in.string() + "' | " + program
                                              : program + " <'" + in.string() + "'") +
                                " >'" + out.string() + "' 2>'" + err.string() + "'";
    // system returns a wait status, which WIFEXITED and WEXITSTATUS decode.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            quillmere::testing_support::read_file(out), quillmere::testing_support::read_file(err)};
}

class Invoke : public testing::Test {
protected:
    void SetUp() override {
        if (find_invoke().empty()) GTEST_SKIP() << "quillmere-invoke is not built beside the tests";
        // The trailing space lets a command name be appended directly.
        m_dir = "--data-dir '" + m_folder.data().string() + "' ";
    }
    TempDataFolder m_folder;
    std::string m_dir;
};

// A command that runs exits 0 with its JSON on standard output; one that fails exits 1 with only
// its message on standard error. Note 5 was never created, command names are case-sensitive, and
// "-" reads the arguments from standard input.
TEST_F(Invoke, AnswersOnStandardOutputAndFailsOnStandardError) {
    auto created = invoke(m_folder, m_dir + "create_note");
    EXPECT_EQ(created.code, 0) << created.err;
    EXPECT_TRUE(created.out.starts_with(R"({"id":1,"title":"","content":"","createdAt":")"))
        << created.out;

    auto missing = invoke(m_folder, m_dir + R"(save_note '{"id":5,"title":"","content":""}')");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Query returned no rows\n");
    EXPECT_EQ(missing.out, "");

    auto listed = invoke(m_folder, m_dir + "list_notes -", R"({"query":null})");
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(0, 8), R"([{"id":1)");

    auto unknown = invoke(m_folder, m_dir + "List_notes");
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "unknown command: List_notes\n");

    auto malformed = invoke(m_folder, m_dir + "delete_note '{\"id\":'");
    EXPECT_EQ(malformed.code, 1);
    EXPECT_TRUE(malformed.err.starts_with("invalid JSON arguments")) << malformed.err;
}

TEST_F(Invoke, PictureBytesArriveOnStandardInput) {
    std::string bytes = "[";
    // 300000 values cycle through 0 to 255, and the stored file must hold one byte per value.
    for (int i = 0; i < 300000; ++i)
        bytes += std::to_string(i % 256) + (i + 1 < 300000 ? "," : "]");
    auto saved = invoke(m_folder, m_dir + "save_pasted_image -",
                        R"({"extension":"gif","bytes":)" + bytes + "}");
    ASSERT_EQ(saved.code, 0) << saved.err;
    // The output is a JSON string followed by a newline, so one character is cut from the front
    // and two from the end.
    const std::string name = saved.out.substr(1, saved.out.size() - 3);  // "name"\n
    EXPECT_EQ(std::filesystem::file_size(m_folder.images() / name), 300000u);

    auto resolved =
        invoke(m_folder, m_dir + "resolve_pasted_image '{\"filename\":\"" + name + "\"}'");
    ASSERT_EQ(resolved.code, 0) << resolved.err;
    // AAECAwQF is the base64 of bytes 0 to 5, the first values written.
    EXPECT_TRUE(resolved.out.starts_with("\"data:image/gif;base64,AAECAwQF"))
        << resolved.out.substr(0, 40);
}

TEST_F(Invoke, StandardInputIsReadWholeFromAFileOrAPipe) {
    std::string text = R"({"extension":"png","bytes":[)";
    std::string expected;
    // Each value is (i * 7) % 256 and is kept in expected as the byte it should store; the text
    // runs to several megabytes.
    for (int i = 0; i < 1500000; ++i) {  // larger than one block of a pipe read
        expected += static_cast<char>((i * 7) % 256);
        text += std::to_string((i * 7) % 256) + (i + 1 < 1500000 ? "," : "]}");
    }
    // Both a redirected file and a pipe from cat must deliver the whole input.
    for (const bool through_pipe : {false, true}) {
        auto saved = invoke(m_folder, m_dir + "save_pasted_image -", text, through_pipe);
        ASSERT_EQ(saved.code, 0) << saved.err;
        const std::string name = saved.out.substr(1, saved.out.size() - 3);
        EXPECT_EQ(quillmere::testing_support::read_file(m_folder.images() / name), expected)
            << through_pipe;

        // Cut short, the same text is refused and nothing is stored.
        const auto stored =
            std::distance(std::filesystem::directory_iterator(m_folder.images()), {});
        auto cut = invoke(m_folder, m_dir + "save_pasted_image -", text.substr(0, text.size() / 2),
                          through_pipe);
        EXPECT_EQ(cut.code, 1) << through_pipe;
        EXPECT_NE(cut.err.find("invalid JSON arguments for command `save_pasted_image`"),
                  std::string::npos)
            << cut.err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.images()), {}),
                  stored);
    }
}

// Exit code 2 separates usage errors from failed commands. The cases are no arguments, no
// --data-dir, no command, an extra argument and an unknown option.
TEST_F(Invoke, UsageErrorsExitWithTwo) {
    for (const std::string& arguments :
         {std::string(""), std::string("list_notes"), m_dir, m_dir + "list_notes {} extra",
          m_dir + "--bogus list_notes"}) {
        auto run = invoke(m_folder, arguments);
        EXPECT_EQ(run.code, 2) << arguments;
        EXPECT_NE(run.err.find("usage: quillmere-invoke"), std::string::npos) << run.err;
    }
}

}  // namespace
