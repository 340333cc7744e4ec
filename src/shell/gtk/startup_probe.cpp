#include "shell/gtk/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/process_clock.hpp"

namespace shell::gtk {
namespace {

// The command whose first answer ends the start-up: the main page's list.
constexpr std::string_view kListCommand = "list_notes";

// The start-up measurement: two animation frames after the first list of notes
// reached the main page, the list has been laid out and painted.
constexpr const char* bench_paint_probe = R"js(
requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name: 'bench.painted', args: {} })));
)js";

// With QUILLMERE_BENCH_PASTE=1 as well: the editor is focused once it is
// there ("editor-ready"), and the time from a paste in the page to the pasted
// picture decoded and painted is reported ("bench.pasted").
constexpr const char* bench_paste_probe = R"js(
(() => {
  const post = (name, args) =>
    window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name, args });
  let pastedAt = 0;
  let reported = false;
  const focusEditor = () => {
    const editor = document.querySelector('.ProseMirror');
    if (!editor) return setTimeout(focusEditor, 50);
    editor.focus();
    post('bench.editor-ready', {});
  };
  window.addEventListener('load', focusEditor);
  document.addEventListener('paste', () => { if (!pastedAt) pastedAt = performance.now(); }, true);
  new MutationObserver((records) => {
    if (!pastedAt || reported) return;
    for (const record of records) {
      for (const node of record.addedNodes) {
        const img = node instanceof HTMLImageElement ? node : node instanceof Element ? node.querySelector('img') : null;
        if (!img) continue;
        reported = true;
        img.decode().catch(() => {}).then(() => requestAnimationFrame(() => requestAnimationFrame(() => {
          post('bench.pasted', { ms: performance.now() - pastedAt });
          pastedAt = 0;
          reported = false;
        })));
        return;
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();
)js";

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

}  // namespace

std::unique_ptr<ShellObserver> make_startup_probe(std::function<void(Window& main)> open_preview) {
    if (!env_is_one("QUILLMERE_BENCH_STARTUP")) return nullptr;
    return std::make_unique<StartupProbe>(env_is_one("QUILLMERE_BENCH_PASTE"), env_is_one("QUILLMERE_BENCH_PREVIEW"),
                                          std::move(open_preview));
}

StartupProbe::StartupProbe(bool paste, bool preview, std::function<void(Window& main)> open_preview)
    : m_paste(paste), m_preview(preview), m_open_preview(std::move(open_preview)) {}

void StartupProbe::step(const char* step) {
    for (const std::string& seen : m_steps) {
        if (seen == step) return;
    }
    m_steps.emplace_back(step);
    std::printf("quillmere-bench: %s %.1f ms\n", step, ms_since_process_start());
    std::fflush(stdout);
}

void StartupProbe::command_asked(std::string_view name) {
    if (name == kListCommand) step("list-asked");
}

void StartupProbe::command_answered(std::string_view name, Window& caller) {
    if (m_reported || name != kListCommand) return;
    step("list-answered");
    caller.evaluate_script(bench_paint_probe);
}

bool StartupProbe::take_page_message(std::string_view name, std::string_view args_json,
                                     Window& caller) {
    if (name == "bench.painted") {
        if (m_reported) {
            step("preview-painted");
        } else {
            m_reported = true;
            step("painted");
            if (m_preview && m_open_preview) m_open_preview(caller);
        }
        return true;
    }
    if (name == "bench.editor-ready") {
        step("editor-ready");
        return true;
    }
    if (name == "bench.pasted") {
        const auto args = nlohmann::json::parse(args_json, nullptr, false);
        if (args.is_object() && args.value("ms", nlohmann::json()).is_number()) {
            std::printf("quillmere-bench: paste-to-picture %.1f ms\n", args["ms"].get<double>());
            std::fflush(stdout);
        }
        return true;
    }
    return false;
}

void StartupProbe::page_loaded(Window& window) {
    step("page-loaded");
    if (!m_reported) return;
    // A page loaded after the list was painted: the note preview's. With no
    // note to show it stays hidden and never paints, so its load is a step too.
    step("preview-loaded");
    window.evaluate_script(bench_paint_probe);
}

const char* StartupProbe::page_script() const { return m_paste ? bench_paste_probe : nullptr; }

}  // namespace shell::gtk
