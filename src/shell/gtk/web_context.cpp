#include "shell/gtk/web_context.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/gtk/page_files.hpp"
#include "shell/page_options.hpp"

namespace shell::gtk {
namespace {

constexpr const char* resource_prefix = "/app/quillmere/ui";
// Named after the rules: a changed list is compiled under a new name, and a
// stored one of the same name is never taken for it.
constexpr const char* network_filter_id = "quillmere-no-network-1";

std::string storage_dir(const char* base, const std::string& identifier) {
    GCharPtr path(g_build_filename(base, identifier.c_str(), "webview", nullptr));
    return path.get();
}

void finish_with_status(WebKitURISchemeRequest* request, GBytes* body, const char* content_type,
                        int status, const char* reason) {
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // Also as a header, so the pages' own fetch() sees the type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    if (std::string_view(content_type).starts_with("text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    std::string(page_content_security_policy).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& path) {
    const std::string text = "Not found: " + path + "\n";
    GBytesPtr body(g_bytes_new(text.data(), text.size()));
    finish_with_status(request, body.get(), "text/plain", 404, "Not Found");
}

bool has_gpu_render_node() {
    GDirPtr dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir.get())) {
        if (g_str_has_prefix(name, "renderD")) found = true;
    }
    return found;
}

}  // namespace

// The first rule blocks every load; the later ones lift it for the addresses
// that never leave the machine. A rule list has no "but": a regular
// expression here knows no look-ahead or alternation.
const char* const network_filter_rules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^quillmere:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
])";

void choose_rendering() {
    if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

bool pages_painted_on_cpu() {
    const char* value = g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    return value && std::string_view(value) == "1";
}

void serve_page_request(WebKitURISchemeRequest* request) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    GCharPtr decoded(g_uri_unescape_string(raw_path ? raw_path : "/", nullptr));
    std::string path = decoded ? decoded.get() : "";
    if (path.empty() || path == "/") path = "/index.html";

    // Only the program's own host; and a path that climbs out of the tree is no page.
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string expected_prefix = std::string(page_origin) + "/";
    if (!uri.starts_with(expected_prefix) || path.find("/../") != std::string::npos ||
        path.ends_with("/..")) {
        finish_not_found(request, path);
        return;
    }

    const std::string resource_path = resource_prefix + path;
    GResource* bundle = pages();
    GBytesPtr data(bundle ? g_resource_lookup_data(bundle, resource_path.c_str(),
                                                   G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                          : nullptr);
    if (!data) {
        finish_not_found(request, path);
        return;
    }
    finish_with_status(request, data.get(), std::string(mime_type_for_path(path)).c_str(), 200,
                       "OK");
}

WebContext::WebContext(const Identity& identity, bool automation)
    : m_identity(identity), m_automation(automation) {
    const std::string identifier = identity.identifier.empty() ? "quillmere" : identity.identifier;
    // Browser storage lives beside the program's data so the pages' preferences
    // (theme, sort order) survive a restart.
    const std::string data_dir = storage_dir(g_get_user_data_dir(), identifier);
    const std::string cache_dir = storage_dir(g_get_user_cache_dir(), identifier);
    m_data_manager.reset(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), nullptr)));
    webkit_website_data_manager_set_itp_enabled(m_data_manager.get(), FALSE);

    // The web process gives back what it can (a full garbage collection, the
    // engine's caches) when a check, every ten seconds, finds its footprint
    // past 70 MB. The first check comes after start-up and its garbage: with a
    // thousand notes it takes some 15 MB off, and the page then stays below
    // the mark while idle, so later checks release nothing. A page that stays
    // above it (large pictures) pays a release of a few tens of milliseconds
    // per check. The process is never killed for its size: that would lose
    // what the page holds.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 500);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.14);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.3);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
    m_context.reset(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", m_data_manager.get(),
                     "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    WebKitWebContext* context = m_context.get();
    // Two small local pages: the document-viewer model keeps the engine's
    // caches smallest, which shortens start-up and lowers memory.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);

    webkit_web_context_register_uri_scheme(
        context, std::string(page_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { serve_page_request(request); }, nullptr,
        nullptr);
    // A secure scheme gives the pages a secure context (the async clipboard) and
    // one origin for both pages, so they share localStorage and its events.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(page_scheme).c_str());

    compile_network_filter(cache_dir);

    if (m_automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        m_automation_handler = g_signal_connect(
            context, "automation-started", G_CALLBACK(&WebContext::on_automation_started), this);
    }

    m_settings.reset(webkit_settings_new());
    WebKitSettings* settings = m_settings.get();
    // Everything the two pages never use is off: it costs memory and start-up time.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings,
                                                g_getenv("QUILLMERE_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, g_getenv("QUILLMERE_CONSOLE") != nullptr);
}

WebContext::~WebContext() {
    if (m_automation_handler) g_signal_handler_disconnect(m_context.get(), m_automation_handler);
    // A compile still running answers "cancelled" and touches nothing of ours.
    if (m_filter_cancellable) g_cancellable_cancel(m_filter_cancellable.get());
}

void WebContext::compile_network_filter(const std::string& cache_dir) {
    // The engine compiles the list on a thread of its own and keeps the result
    // in a file; the windows are made meanwhile.
    GCharPtr store_dir(g_build_filename(cache_dir.c_str(), "content-filters", nullptr));
    m_filter_store.reset(webkit_user_content_filter_store_new(store_dir.get()));
    m_filter_cancellable.reset(g_cancellable_new());
    GBytesPtr rules(g_bytes_new_static(network_filter_rules, std::strlen(network_filter_rules)));
    webkit_user_content_filter_store_save(m_filter_store.get(), network_filter_id, rules.get(),
                                          m_filter_cancellable.get(),
                                          &WebContext::on_network_filter_compiled, this);
}

void WebContext::on_network_filter_compiled(GObject* store, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw_error);
    GErrorPtr error(raw_error);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* context = static_cast<WebContext*>(self);
    if (!filter) {
        std::fprintf(stderr,
                     "quillmere: the pages' network filter could not be made (%s); their "
                     "Content-Security-Policy still keeps them off the network\n",
                     error ? error->message : "no reason given");
    }
    context->m_network_filter.reset(filter);
    context->m_filter_settled = true;
    auto waiting = std::move(context->m_filter_waiting);
    for (auto& ready : waiting) ready(context->m_network_filter.get());
}

void WebContext::with_network_filter(std::function<void(WebKitUserContentFilter*)> ready) {
    if (m_filter_settled) {
        ready(m_network_filter.get());
        return;
    }
    m_filter_waiting.push_back(std::move(ready));
}

WebKitWebView* WebContext::create_view(WebKitUserContentManager* content_manager,
                                       WebKitWebView* related) {
    if (related) {
        // A related view runs in the web process of the other one (and takes
        // its context from it).
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                            "settings", m_settings.get(), "user-content-manager",
                                            content_manager, "is-controlled-by-automation",
                                            m_automation ? TRUE : FALSE, nullptr));
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                        "settings", m_settings.get(), "user-content-manager",
                                        content_manager, "is-controlled-by-automation",
                                        m_automation ? TRUE : FALSE, nullptr));
}

void WebContext::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
    auto* context = static_cast<WebContext*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context->m_identity.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(context->m_identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WebContext::on_create_web_view), self);
}

WebKitWebView* WebContext::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* context = static_cast<WebContext*>(self);
    return context->m_provide_view ? context->m_provide_view() : nullptr;
}

}  // namespace shell::gtk
