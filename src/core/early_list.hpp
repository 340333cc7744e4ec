// The note list read before the main page asks for it. The page's first request
// is every note's summary (list_note_summaries), sent once its code has run;
// reading the list on the main loop while the web process runs that code means
// the answer is written and waiting when the request comes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quillmere {

class CommandHandler;
class CommandTable;

class EarlyList {
public:
    /// Reads the whole list through `commands` now and keeps it as the JSON
    /// text a page receives: once per run, and only while no page has asked for
    /// the whole list yet (a later read would never be taken). A failed read
    /// keeps nothing: the page's own request then runs the ordinary way and
    /// reports the failure.
    void read(const CommandHandler& commands, shell::Application& app, shell::Window& caller);

    /// Asked for every command a page sends, before it runs. Answers the kept
    /// text, once, for list_note_summaries asking for the whole list. Any command the
    /// command table does not mark `read_only` drops it unused, so the answer a
    /// page receives is never older than a change it made.
    std::optional<std::string> take(std::string_view name, std::string_view args_json);

    /// Whether an answer is kept.
    bool holds() const { return m_answer.has_value(); }

private:
    std::optional<std::string> m_answer;
    const CommandTable* m_table = nullptr;  // the handler's, set by read()
    bool m_done = false;                    // read once, or a page asked first
};

/// Whether `args_json` asks for the whole list: {} or {"query": null}.
bool asks_for_whole_list(std::string_view args_json);

}  // namespace quillmere
