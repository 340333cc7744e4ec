// The start-up measurement (QUILLMERE_BENCH_STARTUP=1): how long after the
// process started each step of the start-up was reached, up to the first list
// of notes painted in the main page. bench/startup reads what it prints.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/shell_observer.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

/// The start-up measurement as the application's observer, when
/// QUILLMERE_BENCH_STARTUP is "1"; otherwise nullptr. With
/// QUILLMERE_BENCH_PREVIEW=1 as well, `open_preview` is called once, when the
/// list is painted, to open the note preview beside the page's window.
std::unique_ptr<ShellObserver> make_startup_probe(std::function<void(Window& main)> open_preview);

class StartupProbe final : public ShellObserver {
public:
    /// `paste`: QUILLMERE_BENCH_PASTE=1; `preview`: QUILLMERE_BENCH_PREVIEW=1.
    StartupProbe(bool paste, bool preview, std::function<void(Window& main)> open_preview);

    /// Prints "quillmere-bench: STEP N ms" the first time `step` is reached.
    void step(const char* step) override;
    void command_asked(std::string_view name) override;
    /// After the first list of notes, the page is asked to report when it has
    /// painted it.
    void command_answered(std::string_view name, Window& caller) override;
    /// Takes the page's reports: "bench.painted", "bench.editor-ready",
    /// "bench.pasted" with {ms}, "bench.search-ready",
    /// "bench.searched" and "bench.list-painted".
    bool take_page_message(std::string_view name, std::string_view args_json,
                           Window& caller) override;
    /// A page loaded after the list was painted (the note preview) is asked for
    /// its own paint ("preview-painted").
    void page_loaded(Window& window) override;
    /// With QUILLMERE_BENCH_PASTE=1: the script that focuses the editor and
    /// reports the time from a paste to the pasted picture painted; with
    /// QUILLMERE_BENCH_SEARCH=1 or QUILLMERE_BENCH_EDIT=1, the script that times
    /// search keys or the list's answer to an edit; else null.
    const char* page_script() const override;

private:
    bool m_paste = false;
    bool m_preview = false;
    bool m_reported = false;
    std::function<void(Window& main)> m_open_preview;
    bool m_edit = false;
    std::string m_script;
    std::string m_edit_command;
    double m_edit_asked_epoch_ms = 0;
    std::vector<std::string> m_steps;
};

}  // namespace shell::gtk
