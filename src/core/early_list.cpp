#include "core/early_list.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"

namespace quillmere {

namespace {

/// Commands that only read: the kept list stays true across them. Every other
/// name, including one added later, drops it.
constexpr std::array<std::string_view, 8> kReadOnly = {
    "list_notes",           "list_note_summaries",       "get_note",
    "search_notes",         "list_backlinks",            "resolve_pasted_image",
    "resolve_pasted_image_path", "apply_current_window_effects"};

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

void EarlyList::read(const CommandHandler& commands, shell::Application& app, shell::Window& caller) {
    if (m_done) return;
    m_done = true;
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
    bool read_only = false;
    for (std::string_view reader : kReadOnly) read_only = read_only || name == reader;
    if (!read_only) m_answer.reset();
    return std::nullopt;
}

}  // namespace quillmere
