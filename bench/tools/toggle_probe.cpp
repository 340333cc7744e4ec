// The global shortcut as a person presses it: Control + Alt + G sent through the
// X server's XTest extension, then the time until the program's main window is
// mapped and until its first damage (the first drawing into it) after the map.
//
// Usage: toggle_probe PID ROUNDS
// The main window is the largest viewable top-level window whose _NET_WM_PID is
// PID. Each round hides it with the shortcut (waiting for the unmap), waits a
// moment, then shows it with the shortcut and measures. Prints one line per
// round: "show N: map M ms, damage D ms, settled S ms" (ms after the key press;
// settled is the last damage before 300 quiet ms: the window fully drawn).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <poll.h>
#include <unistd.h>

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

std::optional<unsigned long> window_pid(Display* display, Window window) {
    static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::optional<unsigned long> pid;
    if (count == 1 && format == 32) pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return pid;
}

Window find_main_window(Display* display, unsigned long pid) {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window best = None;
    long best_area = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (window_pid(display, children[i]) != pid) continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > best_area) {
            best_area = area;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

// The program's shortcut on Linux: Control + Alt + G.
void press_shortcut(Display* display) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode g = XKeysymToKeycode(display, XK_g);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, g, True, CurrentTime);
    XTestFakeKeyEvent(display, g, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// Waits up to timeout_ms for an event the predicate accepts; answers its time.
template <typename Accept>
std::optional<double> wait_for(Display* display, double timeout_ms, Accept accept) {
    const double end = now_ms() + timeout_ms;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (accept(event)) return now_ms();
        }
        const double left = end - now_ms();
        if (left <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: toggle_probe PID ROUNDS\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    const int rounds = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "toggle_probe: cannot open the display\n");
        return 1;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor) ||
        !XDamageQueryExtension(display, &event_base, &error_base)) {
        std::fprintf(stderr, "toggle_probe: the X server lacks XTest or Damage\n");
        return 1;
    }
    const int damage_notify = event_base + XDamageNotify;
    const Window window = find_main_window(display, pid);
    if (window == None) {
        std::fprintf(stderr, "toggle_probe: no visible window of process %lu\n", pid);
        return 1;
    }
    XSelectInput(display, window, StructureNotifyMask);
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);

    for (int round = 1; round <= rounds; ++round) {
        press_shortcut(display);
        if (!wait_for(display, 5000, [&](const XEvent& e) { return e.type == UnmapNotify && e.xunmap.window == window; })) {
            std::fprintf(stderr, "toggle_probe: the shortcut did not hide the window\n");
            return 1;
        }
        usleep(400 * 1000);
        // Whatever arrived while hidden is not the showing's.
        XDamageSubtract(display, damage, None, None);
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const double pressed = now_ms();
        press_shortcut(display);
        const auto mapped =
            wait_for(display, 5000, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == window; });
        if (!mapped) {
            std::fprintf(stderr, "toggle_probe: the shortcut did not show the window\n");
            return 1;
        }
        const auto is_damage = [&](const XEvent& e) {
            if (e.type != damage_notify) return false;
            XDamageSubtract(display, damage, None, None);
            return true;
        };
        const auto damaged = wait_for(display, 5000, is_damage);
        // The drawing that follows: the last damage before a quiet 300 ms.
        std::optional<double> settled = damaged;
        while (settled) {
            auto next = wait_for(display, 300, is_damage);
            if (!next) break;
            settled = next;
        }
        std::printf("show %d: map %.1f ms, damage %.1f ms, settled %.1f ms\n", round, *mapped - pressed,
                    damaged ? *damaged - pressed : -1.0, settled ? *settled - pressed : -1.0);
        std::fflush(stdout);
        usleep(400 * 1000);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
