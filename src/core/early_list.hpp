// The note list read before the main page asks for it. The page's first request
// is the whole list; its web process starts before the setup sequence runs, so
// reading the list during setup (on the main loop, while that process starts)
// means the answer is written and waiting when the request comes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmere {

class CommandHandler;

class EarlyList {
public:
    /// Reads the whole list through `commands` now and keeps it as the JSON
    /// text a page receives. A failed read keeps nothing: the page's own
    /// request then runs the ordinary way and reports the failure.
    void read(const CommandHandler& commands, shell::Application& app, shell::Window& caller);

    /// Asked for every command a page sends, before it runs. Answers the kept
    /// text, once, for list_notes asking for the whole list. Any command that
    /// may change the notes drops it unused, so the answer a page receives is
    /// never older than a change it made.
    std::optional<std::string> take(std::string_view name, std::string_view args_json);

    /// Whether an answer is kept.
    bool holds() const { return m_answer.has_value(); }

private:
    std::optional<std::string> m_answer;
};

/// Whether `args_json` asks list_notes for the whole list: {} or {"query": null}.
bool asks_for_whole_list(std::string_view args_json);

}  // namespace quillmere
