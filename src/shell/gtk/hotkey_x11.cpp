#include "shell/gtk/hotkey_x11.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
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
    if (key.size() == 4 && key.starts_with("Key") &&
        std::isalpha(static_cast<unsigned char>(key[3]))) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[3]))));
    }
    if (key.size() == 6 && key.starts_with("Digit") &&
        std::isdigit(static_cast<unsigned char>(key[5]))) {
        return key.substr(5);
    }
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    }
    return key;
}

std::string xkb_key_name(const std::string& code) {
    // The rows of the main block, as XKB names their keys (AD: Q row, AC: A
    // row, AB: Z row, AE: digit row), which stay put whatever the layout.
    static constexpr std::string_view rows[][2] = {
        {"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}, {"AE", "1234567890"}};
    char wanted = 0;
    if (code.size() == 4 && code.starts_with("Key"))
        wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(code[3])));
    if (code.size() == 6 && code.starts_with("Digit")) wanted = code[5];
    if (wanted == 0) return {};
    for (const auto& row : rows) {
        const std::size_t at = row[1].find(wanted);
        if (at == std::string_view::npos) continue;
        const unsigned place = static_cast<unsigned>(at) + 1;
        return std::string(row[0]) + static_cast<char>('0' + place / 10) +
               static_cast<char>('0' + place % 10);
    }
    return {};
}

std::string portal_trigger(const Hotkey& hotkey) {
    std::string trigger;
    if (hotkey.control) trigger += "CTRL+";
    if (hotkey.alt) trigger += "ALT+";
    if (hotkey.shift) trigger += "SHIFT+";
    if (hotkey.super) trigger += "LOGO+";
    return trigger + x11_keysym_name(hotkey.key);
}

namespace {

/// The keycode of the key whose XKB name is `name` in the current keymap; 0 when none.
int keycode_at(Display* display, const std::string& name) {
    if (name.empty()) return 0;
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return 0;
    int found = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keys) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && found == 0;
             ++code) {
            const char* key = keyboard->names->keys[code].name;
            if (std::string_view(key, strnlen(key, XkbKeyNameLength)) == name) found = code;
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return found;
}

}  // namespace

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
    // A key named by its place is grabbed there, whatever symbol the layout
    // puts on it; other keys are found by their symbol.
    int keycode = keycode_at(display, xkb_key_name(hotkey.key));
    if (keycode == 0) {
        const std::string name = x11_keysym_name(hotkey.key);
        const KeySym keysym = XStringToKeysym(name.c_str());
        if (keysym == NoSymbol) return std::unexpected("unknown key: " + hotkey.key);
        keycode = XKeysymToKeycode(display, keysym);
        if (keycode == 0) return std::unexpected("the keyboard has no key " + hotkey.key);
    }

    Grab grab{keycode, x11_modifier_mask(hotkey), std::move(on_event), false};
    const ::Window root = GDK_WINDOW_XID(m_root);
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned lock : lock_variants) {
        XGrabKey(display, keycode, grab.modifiers | lock, root, False, GrabModeAsync,
                 GrabModeAsync);
    }
    XSync(display, False);
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
        ungrab(grab);
        if (error == BadAccess) {
            return std::unexpected("the key combination is already taken by another program");
        }
        return std::unexpected("the key combination cannot be grabbed (X error " +
                               std::to_string(error) + ")");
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
