// Native dialogs the pages ask for: a yes-or-no question, a message, a save
// dialog and an open dialog (files or a folder).
// Each is modal to the calling window and answers once, when it closes.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace shell::gtk {

/// true for the OK button; false for cancel, Escape, or the dialog closing any other way.
void ask_confirm(GtkWindow* parent, const ConfirmRequest& request, std::function<void(bool)> done);

/// A message box with one button.
void show_message(GtkWindow* parent, const ConfirmRequest& request, std::function<void()> done);

/// The chosen path, or none when cancelled.
void ask_save_path(GtkWindow* parent, const SaveDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done);

}  // namespace shell::gtk

namespace shell::gtk {

/// The chosen files or folder (several only when `multiple`), or none when cancelled.
void ask_open_paths(GtkWindow* parent, const OpenDialogRequest& request,
                    std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace shell::gtk
