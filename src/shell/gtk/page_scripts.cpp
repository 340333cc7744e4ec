#include "shell/gtk/page_scripts.hpp"

#include <memory>

#include "shell/gtk/web_context.hpp"
#include "shell/page_options.hpp"

namespace shell::gtk {
namespace {

// Every frame of a page gets the bridge's handler, also one that the page's
// script made from srcdoc, a blob: or a data: address, and the handler does not
// tell which frame posted. So only the top frame of a page from the program's
// origin (the script is injected there alone) learns this run's bridge key:
// its posts go out as { bridgeKey, message }, and the program takes no message
// without the key. The functions used are taken before any page script runs.
constexpr const char* bridge_key_script = R"js(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere;
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const post = Function.prototype.call.bind(prototype.postMessage);
  const bridgeKey = '@KEY@';
  Object.defineProperty(prototype, 'postMessage', {
    value: function postMessage(message) { return post(this, { bridgeKey, message }); },
    writable: false, configurable: false, enumerable: true,
  });
})();
)js";

// Link clicks the page leaves alone: a link meant for a new window (target
// _blank, or Control or Shift held) to a web, mail or phone address opens with
// the system's handler instead. Listening on window, the end of the bubbling
// path, sees whether a handler of the page already took the click.
constexpr const char* link_click_script = R"js(
(() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.getAttribute('href'), document.baseURI); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillmere;
    if (!handler) return;
    handler.postMessage({ kind: 'shell', name: 'opener.open_url', args: { url: url.href } }).then(
      (reply) => { if (reply && reply.ok === false) console.error('opening ' + url.href + ' failed: ' + reply.error); },
      (error) => console.error('opening ' + url.href + ' failed', error));
  });
})();
)js";

// Where the pages are painted on the CPU, every frame of a live blur or of an
// animation under one costs whole cores; the root element is marked so that the
// pages' styles can leave those out.
constexpr const char* cpu_painting_script = R"js(
(() => {
  const mark = () => { document.documentElement.dataset.painting = 'cpu'; };
  if (document.documentElement) mark();
  else document.addEventListener('readystatechange', mark, { once: true });
})();
)js";

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const {
        if (script) webkit_user_script_unref(script);
    }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

/// A script for the top frame, at the start of the document; `allow_list`
/// limits it to the pages of those addresses (nullptr: every page).
void add_script(WebKitUserContentManager* manager, const std::string& source,
                const gchar* const* allow_list = nullptr) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

void add_page_scripts(WebKitUserContentManager* manager, const std::string& bridge_key,
                      const std::string& page_constants_json, const char* extra_script) {
    std::string key_script = bridge_key_script;
    key_script.replace(key_script.find("@KEY@"), 5, bridge_key);
    // Only pages of the program's origin get the key, and only in the top frame.
    const std::string allowed = std::string(page_origin) + "/*";
    const gchar* allow_list[] = {allowed.c_str(), nullptr};
    add_script(manager, key_script, allow_list);
    add_script(manager, link_click_script);
    if (pages_painted_on_cpu()) add_script(manager, cpu_painting_script);
    if (!page_constants_json.empty()) {
        // The program's constants, fixed before the page's own scripts run.
        add_script(manager,
                   "Object.defineProperty(window, 'quillmereProgram', { value: Object.freeze(" +
                       page_constants_json + "), enumerable: false });");
    }
    if (extra_script) add_script(manager, extra_script);
}

}  // namespace shell::gtk
