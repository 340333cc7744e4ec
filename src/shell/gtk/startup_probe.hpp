// The start-up measurement (QUILLMERE_BENCH_STARTUP=1): how long after the
// process started each step of the start-up was reached, up to the first list
// of notes painted in the main page. bench/startup reads what it prints.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell::gtk {

class StartupProbe {
public:
    /// On when QUILLMERE_BENCH_STARTUP is "1"; otherwise every call does nothing.
    StartupProbe();

    /// Prints "quillmere-bench: STEP N ms" the first time `step` is reached.
    void step(const char* step);
    /// A page asked for command `name`.
    void command_asked(std::string_view name);
    /// Command `name` was answered to the page in `caller`: after the first list
    /// of notes, the page is asked to report when it has painted it.
    void command_answered(std::string_view name, Window& caller);
    /// A page's report to the probe ("bench.painted", "bench.editor-ready",
    /// "bench.pasted" with {ms}): true when the probe took the message.
    bool take_page_message(std::string_view name, std::string_view args_json, Window& caller);
    /// The page of `window` finished loading. A page loaded after the list was
    /// painted (the note preview) is asked for its own paint ("preview-painted").
    void page_loaded(Window& window);
    /// With QUILLMERE_BENCH_PASTE=1 as well: the script that focuses the editor
    /// and reports the time from a paste to the pasted picture painted; with
    /// QUILLMERE_BENCH_SEARCH=1 or QUILLMERE_BENCH_EDIT=1, the script that times
    /// search keys or the list's answer to an edit; else null.
    const char* page_script() const;

    /// With QUILLMERE_BENCH_PREVIEW=1 as well: called once, when the list is
    /// painted, to open the note preview beside the page's window.
    std::function<void(Window& main)> open_preview;

private:
    bool m_enabled = false;
    bool m_paste = false;
    bool m_preview = false;
    bool m_reported = false;
    bool m_edit = false;
    std::string m_script;
    std::string m_edit_command;
    double m_edit_asked_ms = 0;
    std::vector<std::string> m_steps;
};

}  // namespace shell::gtk
