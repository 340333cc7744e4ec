#include "shell/gtk/hotkey_x11.hpp"

#include <array>
#include <cctype>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

namespace shell::gtk {
namespace {

// Caps Lock and Num Lock change the modifier state of every key press; the
// combination is grabbed once for each of their four states.
constexpr std::array<unsigned, 4> lock_variants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned relevant_modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

}  // namespace

unsigned x11_modifier_mask(const Hotkey& hotkey) {
    unsigned mask = 0;
    if (hotkey.shift) mask |= ShiftMask;
    if (hotkey.control) mask |= ControlMask;
    if (hotkey.alt) mask |= Mod1Mask;
    if (hotkey.super) mask |= Mod4Mask;
    return mask;
}

std::string x11_keysym_name(const std::string& key) {
    if (key.size() == 4 && key.starts_with("Key") && std::isalpha(static_cast<unsigned char>(key[3]))) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[3]))));
    }
    if (key.size() == 6 && key.starts_with("Digit") && std::isdigit(static_cast<unsigned char>(key[5]))) {
        return key.substr(5);
    }
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    }
    return key;
}

HotkeyGrabber::HotkeyGrabber() : m_root(gdk_get_default_root_window()) {
    // Without detectable auto-repeat a held key sends release/press pairs.
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    gdk_window_add_filter(m_root, &HotkeyGrabber::filter, this);
}

HotkeyGrabber::~HotkeyGrabber() {
    gdk_window_remove_filter(m_root, &HotkeyGrabber::filter, this);
    for (const Grab& grab : m_grabs) ungrab(grab);
}

Status HotkeyGrabber::add(const Hotkey& hotkey, Handler on_event) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    const std::string name = x11_keysym_name(hotkey.key);
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol) return std::unexpected("unknown key: " + hotkey.key);
    const int keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) return std::unexpected("the keyboard has no key " + hotkey.key);

    Grab grab{keycode, x11_modifier_mask(hotkey), std::move(on_event), false};
    const ::Window root = GDK_WINDOW_XID(m_root);
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned lock : lock_variants) {
        XGrabKey(display, keycode, grab.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
        ungrab(grab);
        if (error == BadAccess) {
            return std::unexpected("the key combination is already taken by another program");
        }
        return std::unexpected("the key combination cannot be grabbed (X error " + std::to_string(error) + ")");
    }
    m_grabs.push_back(std::move(grab));
    return {};
}

void HotkeyGrabber::ungrab(const Grab& grab) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned lock : lock_variants) {
        XUngrabKey(display, grab.keycode, grab.modifiers | lock, GDK_WINDOW_XID(m_root));
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

GdkFilterReturn HotkeyGrabber::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* grabber = static_cast<HotkeyGrabber*>(self);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    for (Grab& grab : grabber->m_grabs) {
        if (static_cast<int>(key.keycode) != grab.keycode) continue;
        if (event->type == KeyPress) {
            if ((key.state & relevant_modifiers) != grab.modifiers) continue;
            if (grab.pressed) return GDK_FILTER_REMOVE;  // auto-repeat
            grab.pressed = true;
            // A copy: the handler may add grabs, which moves the vector.
            Handler handler = grab.on_event;
            handler(HotkeyState::Pressed);
        } else {
            // The modifiers may already be up; the grab still sends the key's release.
            if (!grab.pressed) continue;
            grab.pressed = false;
            Handler handler = grab.on_event;
            handler(HotkeyState::Released);
        }
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace shell::gtk
