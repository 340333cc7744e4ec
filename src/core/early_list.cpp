#include "core/early_list.hpp"

#include <nlohmann/json.hpp>

#include "core/commands.hpp"

namespace quillmere {

namespace {

/// The page's first request: every note's summary.
constexpr std::string_view kEarlyCommand = "list_note_summaries";

}  // namespace

bool asks_for_whole_list(std::string_view args_json) {
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object()) return false;
    for (const auto& [key, value] : args.items()) {
        if (key != "query" || !value.is_null()) return false;
    }
    return true;
}

void EarlyList::read(const CommandHandler& commands, shell::Application& app,
                     shell::Window& caller) {
    if (m_done) return;
    m_done = true;
    m_table = &commands.table();
    auto answer = commands.answer_text(app, caller, std::string(kEarlyCommand), "{}");
    if (answer) m_answer = std::move(*answer);
}

std::optional<std::string> EarlyList::take(std::string_view name, std::string_view args_json) {
    if (!m_answer) {
        if (name == kEarlyCommand) m_done = true;  // asked before the read: it would come too late
        return std::nullopt;
    }
    if (name == kEarlyCommand && asks_for_whole_list(args_json)) {
        std::optional<std::string> answer = std::move(m_answer);
        m_answer.reset();
        return answer;
    }
    // Every command the table does not mark as only reading, one unknown to it
    // included, drops the kept list.
    const Command* command = m_table->lookup(name);
    if (command == nullptr || !command->traits.read_only) m_answer.reset();
    return std::nullopt;
}

}  // namespace quillmere
