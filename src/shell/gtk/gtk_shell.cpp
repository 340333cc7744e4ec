/*
 * Starts the shell by limiting GDK to X11, initialising GTK, choosing rendering, naming the
 * program, then building a GtkApp and running its main loop.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/web_context.hpp"

namespace shell::gtk {

Result<int> run(const Config& config, Hooks hooks) {
    // GTK 3 can place windows only on X11; on a Wayland session it runs through XWayland.
    gdk_set_allowed_backends("x11");
    // GTK gets no command-line arguments, so it parses none of the program's own.
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        // The error names the display tried, or says DISPLAY is unset.
        return std::unexpected(std::string("cannot open the X11 display") +
                               (display && *display ? std::string(" ") + display
                                                    : std::string(" (DISPLAY is not set)")));
    }
    choose_rendering();
    g_set_prgname("quillmere");
    g_set_application_name(config.identity.product_name.c_str());
    // GtkApp must be built after gtk_init succeeds.
    auto app = std::make_unique<GtkApp>(config, std::move(hooks));
    return app->run();
}

}  // namespace shell::gtk
