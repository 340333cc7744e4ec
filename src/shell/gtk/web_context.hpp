// The one web context every window's web view shares: the pages' scheme,
// browser storage kept across starts, the engine's settings, and remote
// control for the desktop tests.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class WebContext {
public:
    /// automation: accept a WebDriver session (only when QUILLMERE_WEBDRIVER=1).
    WebContext(const Identity& identity, bool automation);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    bool automation() const { return m_automation; }

    /// A web view on the shared context, with the shared settings and its own
    /// content manager (the bridge tells windows apart by their managers). With
    /// `related`, it shares that view's web process instead of starting one.
    WebKitWebView* create_view(WebKitUserContentManager* content_manager,
                               WebKitWebView* related = nullptr);

    /// Calls `ready` once the rule list that keeps the pages off the network is
    /// compiled: with it, or with nullptr when it could not be made (the
    /// pages' own Content-Security-Policy still holds then). At once when that
    /// is settled already; compiling takes a moment after the start.
    void with_network_filter(std::function<void(WebKitUserContentFilter*)> ready);
    bool network_filter_settled() const { return m_filter_settled; }

    /// Under automation, a session asks for a web view to drive: `provide` gives one.
    void set_automation_view_provider(std::function<WebKitWebView*()> provide) {
        m_provide_view = std::move(provide);
    }

private:
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
    void compile_network_filter(const std::string& cache_dir);
    static void on_network_filter_compiled(GObject* store, GAsyncResult* result, gpointer self);

    Identity m_identity;
    bool m_automation;
    GObjectPtr<WebKitWebsiteDataManager> m_data_manager;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
    gulong m_automation_handler = 0;
    std::function<WebKitWebView*()> m_provide_view;
    GObjectPtr<WebKitUserContentFilterStore> m_filter_store;
    GObjectPtr<GCancellable> m_filter_cancellable;
    GObjectPtr<WebKitUserContentFilter> m_network_filter;
    bool m_filter_settled = false;
    std::vector<std::function<void(WebKitUserContentFilter*)>> m_filter_waiting;
};

/// The rule list (WebKit's content-blocker form) that blocks every load but
/// those of the pages' own scheme, data:, blob: and about: addresses.
extern const char* const network_filter_rules;

/// Chooses how the web processes paint; call before the first web view. Without
/// a GPU render node the GL of this machine is a software one, on which WebKit's
/// GPU painting is slower and costs far more memory than painting on the CPU.
/// A value the user set for WEBKIT_SKIA_ENABLE_CPU_RENDERING is kept.
void choose_rendering();

/// Whether the web processes paint on the CPU (after choose_rendering).
bool pages_painted_on_cpu();

/// Serves one request of the pages' scheme from the built pages (page_files.hpp);
/// a page goes out with the Content-Security-Policy of page_options.hpp.
void serve_page_request(WebKitURISchemeRequest* request);

}  // namespace shell::gtk
