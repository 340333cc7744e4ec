/*
 * Native GTK dialogs that answer a page's request through a callback, each modal to the calling
 * window. Every dialog gets a heap Pending attached as object data under one key. The response
 * handler reads it back, answers with the user's choice and destroys the dialog. Destroying the
 * dialog frees the Pending, which answers with its fallback unless an answer was already given. So
 * each callback runs exactly once, whether the user responds or the dialog goes with its parent.
 */
#include "shell/gtk/dialogs.hpp"

#include <utility>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// Maps the request's kind text to a GTK icon type; any other text, the empty one included, gets
// the caller's fallback (a question icon for confirm, info for a message).
GtkMessageType message_type(const std::string& kind, GtkMessageType fallback) {
    if (kind == "info") return GTK_MESSAGE_INFO;
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return fallback;
}

// Holds a dialog's answer until it closes. Destroyed with the dialog, so a
// dialog that goes away without a response (its parent window destroyed) still
// answers with the fallback.
template <typename T>
struct Pending {
    std::function<void(T)> done;
    T fallback;
    // Set by the first answer, so the destroy notify that follows a response does not call `done`
    // a second time.
    bool answered = false;

    void answer(T value) {
        if (answered) return;
        answered = true;
        done(std::move(value));
    }
    // The destroy notify given to g_object_set_data_full; it runs when the dialog is finalized or
    // the data is replaced, after any response handler has run.
    static void destroy(gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        pending->answer(pending->fallback);
        delete pending;
    }
};

GtkWidget* message_dialog(GtkWindow* parent, const ConfirmRequest& request,
                          GtkMessageType fallback) {
    // The message goes through "%s" so that a % in the page's text is printed as it is, not read
    // as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(request.kind, fallback), GTK_BUTTONS_NONE, "%s", request.message.c_str());
    // An empty title falls back to a fixed program title.
    gtk_window_set_title(GTK_WINDOW(dialog),
                         request.title.empty() ? "Quillmere" : request.title.c_str());
    return dialog;
}

template <typename T>
void attach(GtkWidget* dialog, Pending<T>* pending) {
    // The key must be the same one pending_of reads, and T must match there too, because the cast
    // back is unchecked.
    g_object_set_data_full(G_OBJECT(dialog), "quillmere-pending", pending, &Pending<T>::destroy);
}

template <typename T>
Pending<T>* pending_of(GtkDialog* dialog) {
    return static_cast<Pending<T>*>(g_object_get_data(G_OBJECT(dialog), "quillmere-pending"));
}

// A chooser given no folder opens on "Recent", where a typed path finds
// nothing; one that starts in a real folder takes a typed path, absolute or
// relative to it. The requested folder when there is one, else home.
void start_in_folder(GtkFileChooser* chooser, const char* wanted) {
    // g_file_test resolves a relative folder against the current working directory; a folder that
    // is missing or not a directory falls back to home.
    const bool usable =
        wanted != nullptr && *wanted != '\0' && g_file_test(wanted, G_FILE_TEST_IS_DIR);
    gtk_file_chooser_set_current_folder(chooser, usable ? wanted : g_get_home_dir());
}

void add_filters(GtkFileChooser* chooser, const std::vector<SaveDialogRequest::Filter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            // "*" stands for every file and gets no "*." prefix.
            if (extension == "*") {
                gtk_file_filter_add_pattern(file_filter, "*");
                continue;
            }
            // GTK file-filter patterns match case-sensitively, so each extension is added in lower
            // and upper case: "Md" gives "*.md" and "*.MD".
            GCharPtr lower(g_ascii_strdown(extension.c_str(), -1));
            GCharPtr upper(g_ascii_strup(extension.c_str(), -1));
            gtk_file_filter_add_pattern(file_filter, (std::string("*.") + lower.get()).c_str());
            gtk_file_filter_add_pattern(file_filter, (std::string("*.") + upper.get()).c_str());
        }
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
}

}  // namespace

void ask_confirm(GtkWindow* parent, const ConfirmRequest& request, std::function<void(bool)> done) {
    GtkWidget* dialog = message_dialog(parent, request, GTK_MESSAGE_QUESTION);
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          request.cancel_label.empty() ? "取消" : request.cancel_label.c_str(),
                          GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          request.ok_label.empty() ? "确定" : request.ok_label.c_str(),
                          GTK_RESPONSE_YES);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    // The fallback is false, so Escape, the close button or the parent's destruction all answer
    // "no".
    attach(dialog, new Pending<bool>{std::move(done), false});
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                         // Only the button added with GTK_RESPONSE_YES counts as yes; a
                         // delete-event response arrives here as another code and answers false.
                         pending_of<bool>(d)->answer(response == GTK_RESPONSE_YES);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void show_message(GtkWindow* parent, const ConfirmRequest& request, std::function<void()> done) {
    GtkWidget* dialog = message_dialog(parent, request, GTK_MESSAGE_INFO);
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          request.ok_label.empty() ? "确定" : request.ok_label.c_str(),
                          GTK_RESPONSE_OK);
    // Pending needs a value type, so the void callback is wrapped in one that takes and ignores a
    // bool; the user's response and the dialog going away both end in a single `done()`.
    auto callback = [done = std::move(done)](bool) { done(); };
    attach(dialog, new Pending<bool>{std::move(callback), false});
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                         pending_of<bool>(d)->answer(true);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void ask_save_path(GtkWindow* parent, const SaveDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(request.title.empty() ? "保存" : request.title.c_str(), parent,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL,
                                    "保存", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    if (!request.default_path.empty()) {
        GCharPtr dir(g_path_get_dirname(request.default_path.c_str()));
        GCharPtr base(g_path_get_basename(request.default_path.c_str()));
        // A path without a slash is a bare file name, whose dirname would be ".", so the chooser
        // starts at home instead. For "notes/today.md" it starts in "notes" if that folder exists
        // and proposes "today.md".
        const bool has_dir = request.default_path.find('/') != std::string::npos;
        start_in_folder(chooser, has_dir ? dir.get() : nullptr);
        // A path ending in '/' names only a folder, so no file name is filled in.
        if (request.default_path.back() != '/')
            gtk_file_chooser_set_current_name(chooser, base.get());
    } else {
        start_in_folder(chooser, nullptr);
    }
    // Filters are added after the folder and name are set; with none added, every file is shown.
    add_filters(chooser, request.filters);

    using Path = std::optional<std::string>;
    attach(dialog, new Pending<Path>{std::move(done), std::nullopt});
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                         Path path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                             // The chooser can return null even after accept, for example for a
                             // location that is not a local file; this is then answered as a
                             // cancel.
                             if (name) path = name.get();
                         }
                         pending_of<Path>(d)->answer(std::move(path));
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void ask_open_paths(GtkWindow* parent, const OpenDialogRequest& request,
                    std::function<void(std::optional<std::vector<std::string>>)> done) {
    // An empty title picks a default that depends on whether a folder or files are being chosen.
    const char* title = !request.title.empty() ? request.title.c_str()
                        : request.directory    ? "选择文件夹"
                                               : "打开";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, parent,
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "取消", GTK_RESPONSE_CANCEL, request.directory ? "选择" : "打开", GTK_RESPONSE_ACCEPT,
        nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // An empty default path has '\0' as its first character, so start_in_folder opens at home.
    start_in_folder(chooser, request.default_path.c_str());
    // File filters are not added in folder mode.
    if (!request.directory) add_filters(chooser, request.filters);

    using Paths = std::optional<std::vector<std::string>>;
    attach(dialog, new Pending<Paths>{std::move(done), std::nullopt});
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                         Paths paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             std::vector<std::string> names;
                             GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             for (GSList* item = list; item; item = item->next) {
                                 names.emplace_back(static_cast<const char*>(item->data));
                             }
                             // The list and each filename string belong to the caller, so both are
                             // freed once copied.
                             g_slist_free_full(list, g_free);
                             // An accept with nothing selected is answered as none, like a cancel,
                             // never as an empty list.
                             if (!names.empty()) paths = std::move(names);
                         }
                         pending_of<Paths>(d)->answer(std::move(paths));
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace shell::gtk
