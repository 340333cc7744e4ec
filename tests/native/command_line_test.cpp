/*
 * Checks parse_command_line against a table of argument lists and the action each should give,
 * then how the export folder is read, how an unknown option is reported, and what the help text
 * names. Every refused argument list must yield an error that mentions --help, so a user who
 * mistypes is always pointed at the usage text. The tests share no state; each builds its own
 * argument vector and parses it once.
 */
#include "core/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere {
namespace {

using Action = CommandLine::Action;

// The table shows the rules: repeating --toggle is accepted, --help overrides --toggle, but
// --toggle with --version, --sync-status with anything, or --export with a missing, empty or extra
// argument are refused, as are misspelt options and bare words.
TEST(CommandLine, ReadsTheOptions) {
    struct Case {
        std::vector<std::string_view> args;
        std::optional<Action> action;  // nullopt: refused
    };
    const Case cases[] = {
        {{}, Action::Run},
        {{"--toggle"}, Action::Toggle},
        {{"--toggle", "--toggle"}, Action::Toggle},
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"--toggle", "--help"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"--sync-status"}, Action::SyncStatus},
        {{"--sync-status", "--toggle"}, std::nullopt},
        {{"--export", "/tmp/out"}, Action::Export},
        {{"--export=/tmp/out"}, Action::Export},
        {{"--export"}, std::nullopt},
        {{"--export="}, std::nullopt},
        {{"--export", "/tmp/out", "--toggle"}, std::nullopt},
        {{"--toggle", "--version"}, std::nullopt},
        {{"--togle"}, std::nullopt},
        {{"notes.txt"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Joins the arguments into one line for the trace, so a failing row is named in the test
        // output.
        for (auto arg : c.args) shown += std::string(arg) + " ";
        SCOPED_TRACE(shown);
        auto line = parse_command_line(c.args);
        if (!c.action) {
            ASSERT_FALSE(line);
            // Every refusal message must mention --help, whatever the cause.
            EXPECT_NE(line.error().find("--help"), std::string::npos) << line.error();
            continue;
        }
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(line->action, *c.action);
    }
}

// Both the separate and the "=" form must keep a folder name with non-ASCII characters and a space
// exactly as given.
TEST(CommandLine, ExportTakesItsFolder) {
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{"--export", "笔记 导出"},
          std::vector<std::string_view>{"--export=笔记 导出"}}) {
        auto line = parse_command_line(args);
        ASSERT_TRUE(line) << line.error();
        EXPECT_EQ(line->export_folder, "笔记 导出");
    }
    // A folder named like an option is still the folder.
    const std::vector<std::string_view> dashed{"--export", "--toggle"};
    auto line = parse_command_line(dashed);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->export_folder, "--toggle");
}

// The refusal must repeat the unknown option itself, not only point at --help.
TEST(CommandLine, UnknownOptionIsNamed) {
    const std::vector<std::string_view> args{"--frobnicate"};
    auto line = parse_command_line(args);
    ASSERT_FALSE(line);
    EXPECT_NE(line.error().find("--frobnicate"), std::string::npos);
}

// Only these four options are searched for; the help text may name more.
TEST(CommandLine, HelpListsEveryOption) {
    const std::string help = command_line_help();
    for (const char* option : {"--toggle", "--export", "--help", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace quillmere
