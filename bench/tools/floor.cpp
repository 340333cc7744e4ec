// The floor of the stack: a bare GTK window holding one WebKitGTK view that
// loads a small page from a custom scheme. Nothing else: default context,
// default settings. The start-up and memory benchmarks set the program's own
// figures beside this one's.
//
// Prints, in ms after the process started (the kernel's start time, so loading
// the libraries counts): "floor-bench: page-loaded N ms" when the view reports
// the load finished, and "floor-bench: painted N ms" two animation frames after
// the page's script first ran with the page loaded, the same probe the program
// uses for its painted list.
#include <cstdio>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "shell/process_clock.hpp"

namespace {

constexpr const char* page = R"html(<!doctype html>
<html lang="zh-CN"><head><meta charset="UTF-8"><title>floor</title></head>
<body><ul id="list"></ul>
<script>
const list = document.getElementById('list');
for (let i = 1; i <= 20; i++) {
  const item = document.createElement('li');
  item.textContent = '笔记 ' + i;
  list.appendChild(item);
}
requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.floor.postMessage('painted')));
</script></body></html>)html";

using shell::ms_since_process_start;

void step(const char* name) {
    std::printf("floor-bench: %s %.1f ms\n", name, ms_since_process_start());
    std::fflush(stdout);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    step("gtk-ready");

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    g_signal_connect(content, "script-message-received::floor",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         step("painted");
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    // The size the program's main window takes on the benchmarks' 1600 x 1000 screen.
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 820);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) step("page-loaded");
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
