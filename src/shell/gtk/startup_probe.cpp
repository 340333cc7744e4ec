#include "shell/gtk/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace shell::gtk {
namespace {

// The command whose first answer ends the start-up: the main page's list.
constexpr std::string_view kListCommand = "list_notes";

// The start-up measurement: two animation frames after the first list of notes
// reached the main page, the list has been laid out and painted.
constexpr const char* bench_paint_probe = R"js(
requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.quillmere.postMessage({ kind: 'shell', name: 'bench.painted', args: {} })));
)js";

// Milliseconds since this process started (the kernel's start time), so the
// figure includes loading the libraries before main.
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    // Fields after the command name start at field 3; starttime is field 22.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) start_ticks = std::stoull(field);
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double now_ms = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return now_ms - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

StartupProbe::StartupProbe() {
    const char* value = std::getenv("QUILLMERE_BENCH_STARTUP");
    m_enabled = value && std::string_view(value) == "1";
}

void StartupProbe::step(const char* step) {
    if (!m_enabled) return;
    for (const std::string& seen : m_steps) {
        if (seen == step) return;
    }
    m_steps.emplace_back(step);
    std::printf("quillmere-bench: %s %.1f ms\n", step, ms_since_process_start());
    std::fflush(stdout);
}

void StartupProbe::command_asked(std::string_view name) {
    if (name == kListCommand) step("list-asked");
}

void StartupProbe::command_answered(std::string_view name, Window& caller) {
    if (!m_enabled || m_reported || name != kListCommand) return;
    step("list-answered");
    caller.evaluate_script(bench_paint_probe);
}

bool StartupProbe::take_page_message(std::string_view name) {
    if (!m_enabled || name != "bench.painted") return false;
    if (!m_reported) {
        m_reported = true;
        step("painted");
    }
    return true;
}

}  // namespace shell::gtk
