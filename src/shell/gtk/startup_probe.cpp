#include "shell/gtk/startup_probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/process_clock.hpp"

namespace shell::gtk {
namespace {

// The commands whose first answer ends the start-up: the main page's list, as
// summaries or as whole notes.
bool is_list_command(std::string_view name) {
    return name == "list_note_summaries" || name == "list_notes";
}

// The commands whose answer changes the list: with QUILLMERE_BENCH_EDIT=1 the
// time from the page asking for one to the list painted again is reported.
bool is_edit_command(std::string_view name) {
    return name == "create_note" || name == "save_note" || name == "delete_note";
}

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

// With QUILLMERE_BENCH_SEARCH=1 as well: the search field is focused once the
// list is there ("search-ready"), and for each key pressed in it the time from
// the key to the list rendered for the new text and painted is reported
// ("bench.searched"). The count line names the search text its list answers.
// QUILLMERE_BENCH_PLAIN=1 switches the glass styling (blurs, filters,
// animations) off first. With QUILLMERE_BENCH_EDIT=1 the page reports each
// paint of a changed list ("bench.list-painted"), and F9 and F10 press
// the new-note button and the open note's delete button.
constexpr const char* bench_search_probe = R"js(
(() => {
  const post = (name, args) =>
    window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name, args });
  const afterPaint = (done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = done;
    channel.port2.postMessage(null);
  });
  const start = () => {
    const input = document.querySelector('.search-field input');
    const count = document.querySelector('.note-count');
    const list = document.querySelector('.sidebar');
    if (!input || !count || !list) return setTimeout(start, 50);
    if (window.__quillmereBenchPlain) {
      const style = document.createElement('style');
      style.textContent = '*,*::before,*::after{backdrop-filter:none!important;-webkit-backdrop-filter:none!important;filter:none!important;animation:none!important}';
      document.head.append(style);
    }
    let pending = null;
    // The key's own time stamp, unless it cannot be one of this page's clock
    // (a key typed through a keyboard mapping changed for it can carry a
    // server time): then the moment the page saw the key.
    input.addEventListener('keydown', (event) => {
      if (pending) return;
      const now = performance.now();
      const stamped = event.timeStamp;
      pending = { start: stamped > 0 && stamped <= now && now - stamped < 1000 ? stamped : now };
    }, true);
    new MutationObserver(() => {
      if (!pending || count.getAttribute('data-search') !== input.value) return;
      const at = pending.start;
      const inDom = performance.now() - at;
      pending = null;
      afterPaint(() => post('bench.searched', { ms: performance.now() - at, inDom, length: [...input.value].length }));
    }).observe(count, { attributes: true, attributeFilter: ['data-search'] });
    if (window.__quillmereBenchEdit) {
      let scheduled = false;
      new MutationObserver(() => {
        if (scheduled) return;
        scheduled = true;
        afterPaint(() => {
          scheduled = false;
          post('bench.list-painted', { epochMs: performance.timeOrigin + performance.now() });
        });
      }).observe(list, { childList: true, subtree: true, characterData: true });
      // F9 makes a new note and F10 deletes the open one, as the buttons do.
      document.addEventListener('keydown', (event) => {
        const selector = event.key === 'F9' ? 'button[aria-label="新建"]'
          : event.key === 'F10' ? '.note-card.active .note-card-delete' : null;
        if (!selector) return;
        event.preventDefault();
        document.querySelector(selector)?.click();
      }, true);
    } else {
      input.focus();
    }
    post('bench.search-ready', {});
  };
  window.addEventListener('load', start);
})();
)js";

/// Milliseconds since the epoch, the clock the page's performance.timeOrigin counts on.
double epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

}  // namespace

std::unique_ptr<ShellObserver> make_startup_probe(std::function<void(Window& main)> open_preview) {
    if (!env_is_one("QUILLMERE_BENCH_STARTUP")) return nullptr;
    return std::make_unique<StartupProbe>(env_is_one("QUILLMERE_BENCH_PASTE"),
                                          env_is_one("QUILLMERE_BENCH_PREVIEW"),
                                          std::move(open_preview));
}

StartupProbe::StartupProbe(bool paste, bool preview, std::function<void(Window& main)> open_preview)
    : m_paste(paste), m_preview(preview), m_open_preview(std::move(open_preview)) {
    m_edit = env_is_one("QUILLMERE_BENCH_EDIT");
    if (m_paste) {
        m_script = bench_paste_probe;
    } else if (env_is_one("QUILLMERE_BENCH_SEARCH") || m_edit) {
        if (env_is_one("QUILLMERE_BENCH_PLAIN"))
            m_script += "window.__quillmereBenchPlain = true;\n";
        if (m_edit) m_script += "window.__quillmereBenchEdit = true;\n";
        m_script += bench_search_probe;
    }
}

void StartupProbe::step(const char* step) {
    for (const std::string& seen : m_steps) {
        if (seen == step) return;
    }
    m_steps.emplace_back(step);
    std::printf("quillmere-bench: %s %.1f ms\n", step, ms_since_process_start());
    std::fflush(stdout);
}

void StartupProbe::command_asked(std::string_view name) {
    if (is_list_command(name)) step("list-asked");
    if (m_edit && m_reported && is_edit_command(name) && m_edit_command.empty()) {
        m_edit_command = name;
        m_edit_asked_epoch_ms = epoch_ms();
    }
}

void StartupProbe::command_answered(std::string_view name, Window& caller) {
    if (m_reported || !is_list_command(name)) return;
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
    if (name == "bench.search-ready") {
        step("search-ready");
        return true;
    }
    if (name == "bench.searched") {
        const auto args = nlohmann::json::parse(args_json, nullptr, false);
        if (args.is_object() && args.value("ms", nlohmann::json()).is_number() &&
            args.value("inDom", nlohmann::json()).is_number() &&
            args.value("length", nlohmann::json()).is_number()) {
            std::printf("quillmere-bench: search-key %.1f ms in-dom %.1f ms length %d\n",
                        args["ms"].get<double>(), args["inDom"].get<double>(),
                        args["length"].get<int>());
            std::fflush(stdout);
        }
        return true;
    }
    if (name == "bench.list-painted") {
        // The page's own time of the paint: the message itself may wait
        // behind whatever the program does next (a backlinks scan, say).
        const auto args = nlohmann::json::parse(args_json, nullptr, false);
        const bool stamped =
            args.is_object() && args.value("epochMs", nlohmann::json()).is_number();
        if (!m_edit_command.empty() && stamped) {
            std::printf("quillmere-bench: %s-to-list %.1f ms\n", m_edit_command.c_str(),
                        args["epochMs"].get<double>() - m_edit_asked_epoch_ms);
            std::fflush(stdout);
            m_edit_command.clear();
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

const char* StartupProbe::page_script() const {
    return m_script.empty() ? nullptr : m_script.c_str();
}

}  // namespace shell::gtk
