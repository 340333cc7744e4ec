// The program's list of commands and their argument shapes
// (ui/src/native/commands.json), which the page is checked against as well,
// held against the native command table: the same names on both sides, and
// every listed argument read the way the list says.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

#ifndef QUILLMERE_COMMAND_LIST
#error "QUILLMERE_COMMAND_LIST names ui/src/native/commands.json"
#endif

namespace quillmere {
namespace {

using nlohmann::json;

json command_list() {
    std::ifstream in(QUILLMERE_COMMAND_LIST);
    return json::parse(in, nullptr, false);
}

/// A value of the listed type, and one of another type.
json fitting(const std::string& type) {
    if (type == "integer") return 1;
    if (type == "bytes" || type == "integer[]") return json::array({1, 2});
    return "x";  // "string", "string?"
}
json misfitting(const std::string& type) {
    if (type == "integer") return "1";
    if (type == "bytes" || type == "integer[]") return "x";
    return 1;
}

class CommandList : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder.data());
        auto state = AppState::open(m_folder.data());
        ASSERT_TRUE(state) << state.error();
        m_state = std::move(*state);
        m_handler = std::make_unique<CommandHandler>(*m_state);
        m_list = command_list();
        ASSERT_TRUE(m_list.is_object()) << "cannot read " << QUILLMERE_COMMAND_LIST;
    }
    std::string message_of(const std::string& name, const json& args) {
        auto answer = m_handler->answer_text(m_app, m_main, name, args.dump());
        return answer ? "(succeeded: " + *answer + ")" : answer.error();
    }

    testing_support::TempDataFolder m_folder;
    shell::headless::HeadlessApplication m_app;
    shell::headless::HeadlessWindow& m_main = m_app.add_window("main");
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CommandHandler> m_handler;
    json m_list;
};

TEST_F(CommandList, NamesTheSameCommandsAsTheNativeTable) {
    std::set<std::string> listed;
    for (const auto& [name, args] : m_list.items()) {
        listed.insert(name);
        ASSERT_TRUE(args.is_object()) << name;
        for (const auto& [arg, type] : args.items()) {
            ASSERT_TRUE(type.is_string()) << name << "." << arg;
            EXPECT_TRUE(
                std::set<std::string>({"integer", "integer[]", "string", "string?", "bytes"})
                    .contains(type.get<std::string>()))
                << name << "." << arg << ": " << type;
        }
    }
    const auto native = m_handler->table().names();
    EXPECT_EQ(listed, std::set<std::string>(native.begin(), native.end()));
}

/// With every other argument well formed, a listed argument of another type,
/// or a required one left out, gets the argument message naming it, and the
/// command does not run.
TEST_F(CommandList, EachListedArgumentIsReadAsItsType) {
    for (const auto& [name, shape] : m_list.items()) {
        json valid = json::object();
        for (const auto& [arg, type] : shape.items()) valid[arg] = fitting(type.get<std::string>());
        for (const auto& [arg, type_json] : shape.items()) {
            const std::string type = type_json.get<std::string>();
            const std::string prefix = "invalid args `" + arg + "` for command `" + name + "`: ";
            SCOPED_TRACE(name + "." + arg + " (" + type + ")");

            json wrong = valid;
            wrong[arg] = misfitting(type);
            EXPECT_EQ(message_of(name, wrong).rfind(prefix, 0), 0u) << message_of(name, wrong);

            json without = valid;
            without.erase(arg);
            if (type == "string?") {
                json null_given = valid;
                null_given[arg] = nullptr;
                EXPECT_EQ(message_of(name, without).find(prefix), std::string::npos);
                EXPECT_EQ(message_of(name, null_given).find(prefix), std::string::npos);
            } else {
                EXPECT_EQ(message_of(name, without), prefix + "missing required key " + arg);
            }
        }
    }
    auto notes = m_handler->handle_text(m_app, m_main, "list_notes", "{}");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->empty()) << "a command ran with an argument it should have refused";
}

}  // namespace
}  // namespace quillmere
