// The start-up measurement (QUILLMERE_BENCH_STARTUP=1): how long after the
// process started each step of the start-up was reached, up to the first list
// of notes painted in the main page. bench/startup reads what it prints.
#pragma once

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
    /// The page's report of that paint (the page operation "bench.painted"):
    /// true when the probe took the message.
    bool take_page_message(std::string_view name);

private:
    bool m_enabled = false;
    bool m_reported = false;
    std::vector<std::string> m_steps;
};

}  // namespace shell::gtk
