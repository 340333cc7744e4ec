// Monitors as the shell reports them: in physical pixels (logical * scale).
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "shell/shell.hpp"

namespace shell::gtk {

Monitor describe_monitor(GdkDisplay* display, GdkMonitor* monitor);
/// The primary monitor, or the first when none is marked primary; none without monitors.
std::optional<Monitor> primary_monitor_of(GdkDisplay* display);
std::vector<Monitor> monitors_of(GdkDisplay* display);

}  // namespace shell::gtk
