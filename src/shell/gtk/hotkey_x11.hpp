// System-wide key combinations through passive key grabs on the X11 root window.
#pragma once

#include <functional>
#include <vector>

#include <gdk/gdk.h>

#include "shell/shell.hpp"

namespace shell::gtk {

class HotkeyGrabber {
public:
    using Handler = std::function<void(HotkeyState)>;

    HotkeyGrabber();
    ~HotkeyGrabber();
    HotkeyGrabber(const HotkeyGrabber&) = delete;
    HotkeyGrabber& operator=(const HotkeyGrabber&) = delete;

    /// Grabs the combination; a message when the key is unknown or another
    /// program already holds the combination.
    Status add(const Hotkey& hotkey, Handler on_event);

private:
    struct Grab {
        int keycode = 0;
        unsigned modifiers = 0;
        Handler on_event;
        bool pressed = false;
    };

    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
    void ungrab(const Grab& grab);

    GdkWindow* m_root = nullptr;
    std::vector<Grab> m_grabs;
};

/// The X11 modifier masks of a combination (Shift, Control, Mod1 = Alt, Mod4 = Super).
unsigned x11_modifier_mask(const Hotkey& hotkey);
/// The keysym name for a key given as "g", "G", "KeyG", "Digit1", "F5", "space"...
std::string x11_keysym_name(const std::string& key);

}  // namespace shell::gtk
