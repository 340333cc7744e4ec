// System-wide key combinations through passive key grabs on the X11 root window.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>
#include <vector>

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
/// The XKB name of the key at a W3C code's place on the keyboard ("KeyG" ->
/// "AC05", "Digit1" -> "AE01"); empty for codes without a fixed place here.
std::string xkb_key_name(const std::string& code);
/// The combination in the form the GlobalShortcuts portal takes as a preferred
/// trigger: "CTRL+ALT+g".
std::string portal_trigger(const Hotkey& hotkey);

}  // namespace shell::gtk
