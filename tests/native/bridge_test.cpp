// The bridge's routing on the headless shell: the permission check before any
// shell operation, the program's plug-in operations, and the command hook.
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include "desktop/shell_config.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace {

using nlohmann::json;
using shell::headless::HeadlessApplication;

// Success is wrapped as "(answered <json>)" so that it can never equal an error message, while a
// failure gives its error text unchanged; a single string comparison then checks both the outcome
// and its content.
std::string message_of(const shell::Result<json>& answer) {
    return answer ? "(answered " + answer->dump() + ")" : answer.error();
}

// Each test starts a headless application with two windows, a permission function that logs every
// question into m_asked, and one plug-in operation "clock.now" whose runs are counted in m_runs.
class Bridge : public testing::Test {
protected:
    void SetUp() override {
        shell::Config config;
        for (const char* label : {"main", "note-preview"}) {
            shell::WindowDefinition window;
            window.label = label;
            config.windows.push_back(window);
        }
        // The main window may do everything, the preview only ask for the time.
        config.permitted = [this](const std::string& label, const std::string& op,
                                  const json& args) {
            // The question is logged as "label op args" with the arguments re-serialised, so a
            // test can check that exactly one check happened and that it saw the parsed arguments
            // rather than the raw text.
            m_asked.push_back(label + " " + op + " " + args.dump());
            return label == "main" || op == "clock.now";
        };
        // The operation throws when its arguments contain a "fail" key; a case below expects the
        // exception's message to come back as the error text rather than escaping the bridge.
        config.plugin_operations.emplace_back("clock.now",
                                              [this](shell::Application&, shell::Window& caller,
                                                     const json& args) -> shell::Result<json> {
                                                  ++m_runs;
                                                  if (args.contains("fail"))
                                                      throw std::runtime_error("the clock stopped");
                                                  // The answer carries the caller's label, so the
                                                  // expected text shows which window the call came
                                                  // from.
                                                  return "now for " + caller.label();
                                              });
        // An ASSERT in SetUp stops the test before its body runs if the application cannot start.
        ASSERT_TRUE(m_app.start(config, {}));
    }

    HeadlessApplication m_app;
    std::vector<std::string> m_asked;
    int m_runs = 0;
};

// Cases cover a permitted operation from each window, a refused one, an unknown one, one that
// throws and malformed argument text; runs is 1 only where the operation body was entered,
// including the case that throws.
TEST_F(Bridge, EveryShellOperationIsCheckedAgainstThePermissionSetFirst) {
    auto& main = *m_app.headless_window("main");
    auto& preview = *m_app.headless_window("note-preview");
    struct Case {
        shell::Window& caller;
        const char* op;
        const char* args;
        std::string expected;
        int runs;
    } cases[] = {
        {main, "clock.now", "{}", R"((answered "now for main"))", 1},
        {preview, "clock.now", "{}", R"((answered "now for note-preview"))", 1},
        {preview, "window.close", "{}",
         "operation window.close is not allowed for window note-preview", 0},
        {main, "window.levitate", "{}", "the shell has no operation window.levitate", 0},
        {main, "clock.now", "{\"fail\":1}", "the clock stopped", 1},
        {main, "clock.now", "{", "invalid JSON arguments for clock.now", 0},
    };
    // The fixture's log and counter are shared by all cases, so both are reset before each call;
    // otherwise counts from earlier cases would add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " from " + c.caller.label());
        m_runs = 0;
        m_asked.clear();
        EXPECT_EQ(message_of(m_app.page_operation(c.caller, c.op, c.args)), c.expected);
        EXPECT_EQ(m_runs, c.runs);
        // The malformed "{" case is skipped here because json::parse would throw on it; for every
        // other case, including the unknown window.levitate, the permission function must have
        // been asked exactly once.
        if (std::string(c.args) != "{") {
            EXPECT_EQ(m_asked, std::vector<std::string>{c.caller.label() + " " + c.op + " " +
                                                        json::parse(c.args).dump()});
        }
    }
}

// With empty hooks every command is unknown; once on_command is set, the name, the caller's label
// and the raw argument text reach it unchanged, e.g. "list_notes|main|{"query":"x"}".
TEST(BridgeCommands, GoToTheCommandHookOrAreUnknown) {
    HeadlessApplication app;
    auto& main = app.add_window("main");
    shell::Hooks hooks;
    EXPECT_EQ(shell::run_command(app, hooks, main, "list_notes", "{}").error(),
              "unknown command: list_notes");
    hooks.on_command = [](shell::Application&, shell::Window& caller, std::string_view name,
                          std::string_view args) -> shell::Result<std::string> {
        return std::string(name) + "|" + caller.label() + "|" + std::string(args);
    };
    EXPECT_EQ(*shell::run_command(app, hooks, main, "list_notes", R"({"query":"x"})"),
              R"(list_notes|main|{"query":"x"})");
}

/// The program's own permission set through the bridge: a window that is
/// none of the program's may not ask for launch at login, the main page may.
TEST(BridgeWithTheProgramsConfiguration, LaunchAtLoginOnlyForTheProgramsWindows) {
    // Declared before the application, so by the language's reverse destruction order the folder
    // outlives the application.
    quillmere::testing_support::TempDataFolder folder;
    HeadlessApplication app;
    // Uses the program's own shell configuration rather than the fixture's hand-made one.
    ASSERT_TRUE(app.start(quillmere::desktop::shell_config(), {}));
    // Added after start with a label the configuration does not list, so the program's permission
    // set has no entry for it.
    auto& stranger = app.add_window("automation-1");
    EXPECT_EQ(message_of(app.page_operation(stranger, "autostart.is_enabled", "{}")),
              "operation autostart.is_enabled is not allowed for window automation-1");
    EXPECT_EQ(
        message_of(app.page_operation(*app.headless_window("main"), "autostart.is_enabled", "{}")),
        "(answered false)");
}

}  // namespace
