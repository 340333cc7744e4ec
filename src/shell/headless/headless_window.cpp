/*
 * Implements the window half of the headless shell, along with the failure switches, the call log
 * and the two rectangle helpers. Every shell::Window operation first goes through begin(), which
 * consumes any injected failure and then records the call with that outcome. Changes go through
 * change(), which runs their state update only when no failure was injected. Geometry is derived
 * from three stored values: the outer position, the inner size and the frame insets. The monitor
 * comes from the outer rectangle's centre and the application's monitor list, and the scale comes
 * from a pin, that monitor or 1. Page answers are handed to the application's post().
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "shell/headless/headless_shell.hpp"

namespace shell::headless {
namespace {

// Operations counted as queries; changes() reports every other recorded name, so listen, unlisten,
// evaluate_script, call_page, close and toggle_devtools all count as changes even though some
// leave the geometry alone.
const std::set<std::string, std::less<>> kQueries = {
    "is_visible",      "is_minimized",   "is_maximized", "is_focused",   "outer_position",
    "outer_size",      "inner_position", "inner_size",   "scale_factor", "title",
    "current_monitor", "is_fullscreen",  "is_decorated", "is_resizable", "is_always_on_top"};

// llround rounds halves away from zero, so 150.5 becomes 151 and -150.5 becomes -151.
std::int64_t round_to_pixel(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// Negative results clamp to 0, so a logical width of -3 at any scale gives a width of 0.
std::uint32_t round_to_size(double value) {
    return static_cast<std::uint32_t>(std::max<long long>(0, std::llround(value)));
}

// The test is half-open, so the right and bottom edges are excluded. For frame {0, 0, 1512, 982},
// x = 1512 falls outside; a point on the edge shared by two side-by-side monitors belongs only to
// the right-hand one.
bool contains(const PhysicalRect& area, double x, double y) {
    return x >= static_cast<double>(area.position.x) &&
           x < static_cast<double>(area.position.x) + area.size.width &&
           y >= static_cast<double>(area.position.y) &&
           y < static_cast<double>(area.position.y) + area.size.height;
}

}  // namespace

Monitor monitor(std::string name, PhysicalRect frame, PhysicalRect work_area, double scale) {
    return Monitor{std::move(name), frame, work_area, scale};
}

PhysicalRect rect(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height) {
    return PhysicalRect{{x, y}, {width, height}};
}

// Assigning replaces any earlier switch for the operation, so fail after fail_once makes the
// failure permanent, and fail_once after fail makes it a one-off.
void FailureSwitches::fail(const std::string& operation, std::string message) {
    m_failures[operation] = {std::move(message), false};
}

void FailureSwitches::fail_once(const std::string& operation, std::string message) {
    m_failures[operation] = {std::move(message), true};
}

void FailureSwitches::clear_failure(const std::string& operation) { m_failures.erase(operation); }

void FailureSwitches::clear_failures() { m_failures.clear(); }

// The method is const but erases a once entry through the mutable map, so const queries such as
// is_visible() can use up a fail_once. A permanent failure is copied and left in place.
std::optional<std::string> FailureSwitches::take(const std::string& operation) const {
    const auto found = m_failures.find(operation);
    if (found == m_failures.end()) return std::nullopt;
    std::string message = found->second.message;
    if (found->second.once) m_failures.erase(found);
    return message;
}

std::vector<std::string> CallLog::operations() const {
    std::vector<std::string> names;
    for (const auto& call : m_calls) names.push_back(call.operation);
    return names;
}

std::vector<Call> CallLog::calls_of(std::string_view operation) const {
    std::vector<Call> matching;
    for (const auto& call : m_calls) {
        if (call.operation == operation) matching.push_back(call);
    }
    return matching;
}

// Compares std::string with string_view directly, so no temporary string is built per call.
std::size_t CallLog::call_count(std::string_view operation) const {
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(),
                      [&](const Call& call) { return call.operation == operation; }));
}

// Definition sizes and positions are taken as physical pixels with no scale applied, rounded
// through the helpers above. Without a position the outer position stays at its default. Nothing
// is recorded here.
HeadlessWindow::HeadlessWindow(HeadlessApplication& app, WindowDefinition definition)
    : m_app(app), m_definition(std::move(definition)) {
    m_title = m_definition.title;
    m_visible = m_definition.visible;
    m_focused = m_definition.focus;
    m_always_on_top = m_definition.always_on_top;
    m_inner_size = {round_to_size(m_definition.size.width),
                    round_to_size(m_definition.size.height)};
    if (m_definition.position) {
        m_outer_position = {round_to_pixel(m_definition.position->x),
                            round_to_pixel(m_definition.position->y)};
    }
}

HeadlessWindow& HeadlessWindow::set_visible(bool visible) {
    m_visible = visible;
    return *this;
}
HeadlessWindow& HeadlessWindow::ignore_minimize(bool ignore) {
    m_ignore_minimize = ignore;
    return *this;
}

HeadlessWindow& HeadlessWindow::set_minimized(bool minimized) {
    m_minimized = minimized;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_maximized(bool maximized) {
    m_maximized = maximized;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_focused(bool focused) {
    m_focused = focused;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_outer_position(PhysicalPosition position) {
    m_outer_position = position;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_inner_size(PhysicalSize size) {
    m_inner_size = size;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_frame_insets(std::uint32_t left, std::uint32_t top,
                                                 std::uint32_t right, std::uint32_t bottom) {
    m_insets[0] = left, m_insets[1] = top, m_insets[2] = right, m_insets[3] = bottom;
    return *this;
}
HeadlessWindow& HeadlessWindow::set_scale_factor(std::optional<double> scale) {
    m_scale = scale;
    return *this;
}
// Pinning nullopt still pins, so current_monitor() answers none and current_scale() falls back to
// the pinned scale or 1 instead of looking at the monitor list.
HeadlessWindow& HeadlessWindow::set_monitor(std::optional<Monitor> monitor) {
    m_monitor_pinned = true;
    m_monitor = std::move(monitor);
    return *this;
}
HeadlessWindow& HeadlessWindow::follow_monitors() {
    m_monitor_pinned = false;
    m_monitor.reset();
    return *this;
}
HeadlessWindow& HeadlessWindow::on_page_call(
    const std::string& function_name,
    std::function<Result<nlohmann::json>(const nlohmann::json&)> answer) {
    // Registering the same function name again replaces the earlier answer.
    m_page_functions[function_name] = std::move(answer);
    return *this;
}

// Failed calls stay in the log, so a change that failed still appears here.
std::vector<std::string> HeadlessWindow::changes() const {
    std::vector<std::string> names;
    for (const auto& call : calls()) {
        if (!kQueries.contains(call.operation)) names.push_back(call.operation);
    }
    return names;
}

// The outer rectangle keeps the stored outer position and widens the inner size by the insets. For
// example, inner 540x720 with insets (1, 28, 1, 1) gives an outer size of 542x749.
PhysicalRect HeadlessWindow::outer_rect() const {
    return {m_outer_position,
            {m_inner_size.width + m_insets[0] + m_insets[2],
             m_inner_size.height + m_insets[1] + m_insets[3]}};
}

// take() runs before record() so the logged failed flag matches the result returned, and a
// fail_once is spent by exactly this call.
std::optional<std::string> HeadlessWindow::begin(const std::string& operation,
                                                 nlohmann::json args) const {
    auto failure = take(operation);
    record(operation, std::move(args), failure.has_value());
    return failure;
}

// The update runs only after begin() found no failure, so a failing change is logged but leaves
// every field as it was.
Status HeadlessWindow::change(const std::string& operation, nlohmann::json args,
                              const std::function<void()>& apply) {
    if (auto failure = begin(operation, std::move(args))) return std::unexpected(*failure);
    apply();
    return {};
}

// Worked example: an outer rectangle at (100, 100) of 540x720 has its centre at (370, 460), inside
// a frame of {0, 0, 1512, 982}. Monitors are tried in the application's order, so where frames
// overlap the earlier one wins. Frame insets move the centre too.
std::optional<Monitor> HeadlessWindow::monitor_now() const {
    if (m_monitor_pinned) return m_monitor;
    const PhysicalRect outer = outer_rect();
    const double cx = static_cast<double>(outer.position.x) + outer.size.width / 2.0;
    const double cy = static_cast<double>(outer.position.y) + outer.size.height / 2.0;
    for (const auto& candidate : m_app.monitors()) {
        if (contains(candidate.frame, cx, cy)) return candidate;
    }
    return std::nullopt;
}

// The order is the pinned scale, then the monitor found now (pinned or by centre), then 1.0.
double HeadlessWindow::current_scale() const {
    if (m_scale) return *m_scale;
    if (auto found = monitor_now()) return found->scale_factor;
    return 1.0;
}

Result<bool> HeadlessWindow::is_visible() const {
    if (auto failure = begin("is_visible")) return std::unexpected(*failure);
    return m_visible;
}
Result<bool> HeadlessWindow::is_minimized() const {
    if (auto failure = begin("is_minimized")) return std::unexpected(*failure);
    return m_minimized;
}
Result<bool> HeadlessWindow::is_maximized() const {
    if (auto failure = begin("is_maximized")) return std::unexpected(*failure);
    return m_maximized;
}
Result<bool> HeadlessWindow::is_focused() const {
    if (auto failure = begin("is_focused")) return std::unexpected(*failure);
    return m_focused;
}
Result<PhysicalPosition> HeadlessWindow::outer_position() const {
    if (auto failure = begin("outer_position")) return std::unexpected(*failure);
    return m_outer_position;
}
Result<PhysicalSize> HeadlessWindow::outer_size() const {
    if (auto failure = begin("outer_size")) return std::unexpected(*failure);
    return outer_rect().size;
}
Result<PhysicalPosition> HeadlessWindow::inner_position() const {
    if (auto failure = begin("inner_position")) return std::unexpected(*failure);
    // The inner origin sits the left and top insets inside the outer origin; the right and bottom
    // insets only affect sizes.
    return PhysicalPosition{m_outer_position.x + m_insets[0], m_outer_position.y + m_insets[1]};
}
Result<PhysicalSize> HeadlessWindow::inner_size() const {
    if (auto failure = begin("inner_size")) return std::unexpected(*failure);
    return m_inner_size;
}
Result<double> HeadlessWindow::scale_factor() const {
    if (auto failure = begin("scale_factor")) return std::unexpected(*failure);
    return current_scale();
}
Result<std::string> HeadlessWindow::title() const {
    if (auto failure = begin("title")) return std::unexpected(*failure);
    return m_title;
}
Result<std::optional<Monitor>> HeadlessWindow::current_monitor() const {
    if (auto failure = begin("current_monitor")) return std::unexpected(*failure);
    return monitor_now();
}

Result<bool> HeadlessWindow::is_fullscreen() const {
    if (auto failure = begin("is_fullscreen")) return std::unexpected(*failure);
    return false;
}
Result<bool> HeadlessWindow::is_decorated() const {
    if (auto failure = begin("is_decorated")) return std::unexpected(*failure);
    return m_definition.decorations;
}
Result<bool> HeadlessWindow::is_resizable() const {
    if (auto failure = begin("is_resizable")) return std::unexpected(*failure);
    return m_definition.resizable;
}
Result<bool> HeadlessWindow::is_always_on_top() const {
    if (auto failure = begin("is_always_on_top")) return std::unexpected(*failure);
    return m_always_on_top;
}

Status HeadlessWindow::show() {
    return change("show", nlohmann::json::object(), [&] { m_visible = true; });
}
Status HeadlessWindow::hide() {
    return change("hide", nlohmann::json::object(), [&] { m_visible = false; });
}
Status HeadlessWindow::set_focus() {
    return change("set_focus", nlohmann::json::object(), [&] { m_focused = true; });
}
Status HeadlessWindow::minimize() {
    return change("minimize", nlohmann::json::object(), [&] { m_minimized = !m_ignore_minimize; });
}
Status HeadlessWindow::unminimize() {
    return change("unminimize", nlohmann::json::object(), [&] { m_minimized = false; });
}
Status HeadlessWindow::maximize() {
    return change("maximize", nlohmann::json::object(), [&] { m_maximized = true; });
}
Status HeadlessWindow::unmaximize() {
    return change("unmaximize", nlohmann::json::object(), [&] { m_maximized = false; });
}
// The recorded arguments are the logical values. The scale is read when the change applies, from
// the geometry before resizing. For example, 540x720 at scale 2 becomes 1080x1440.
Status HeadlessWindow::set_size(LogicalSize size) {
    return change("set_size", {{"width", size.width}, {"height", size.height}}, [&] {
        const double scale = current_scale();
        m_inner_size = {round_to_size(size.width * scale), round_to_size(size.height * scale)};
    });
}
// The scale comes from the monitor holding the window before it moves, not the destination. For
// example, (100.4, 50) at scale 1.5 gives (151, 75).
Status HeadlessWindow::set_position(LogicalPosition position) {
    return change("set_position", {{"x", position.x}, {"y", position.y}}, [&] {
        const double scale = current_scale();
        m_outer_position = {round_to_pixel(position.x * scale), round_to_pixel(position.y * scale)};
    });
}
// Stored as given; no scale or rounding applies.
Status HeadlessWindow::set_physical_position(PhysicalPosition position) {
    return change("set_physical_position", {{"x", position.x}, {"y", position.y}},
                  [&] { m_outer_position = position; });
}
Status HeadlessWindow::set_title(const std::string& title) {
    return change("set_title", {{"title", title}}, [&] { m_title = title; });
}
Status HeadlessWindow::set_always_on_top(bool on_top) {
    return change("set_always_on_top", {{"on_top", on_top}}, [&] { m_always_on_top = on_top; });
}
// Only the byte count and the dimensions are logged, not the pixel data; the window state is not
// touched.
Status HeadlessWindow::set_icon(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                std::uint32_t height) {
    return change("set_icon", {{"rgba_size", rgba.size()}, {"width", width}, {"height", height}},
                  [] {});
}
Status HeadlessWindow::start_dragging() {
    return change("start_dragging", nlohmann::json::object(), [] {});
}
// A second destroy() is recorded and succeeds but does nothing more. forget() drops the window
// from the application's live list, while the object itself stays owned by the application.
Status HeadlessWindow::destroy() {
    return change("destroy", nlohmann::json::object(), [&] {
        if (m_destroyed) return;
        m_destroyed = true;
        m_visible = false;
        m_app.forget(*this);
    });
}

// A close on a destroyed window is still recorded, and an injected failure takes precedence over
// the closed-window error. Success is returned whether or not the handler kept the window; check
// destroyed() to learn the outcome.
Status HeadlessWindow::close() {
    if (auto failure = begin("close")) return std::unexpected(*failure);
    if (m_destroyed) return std::unexpected("the window " + label() + " has been closed");
    WindowEvent event;
    event.kind = WindowEventKind::CloseRequested;
    m_app.dispatch_event(*this, event);
    return {};
}

// This follows the same order as close(): the injected failure first, then the destroyed check,
// and only then the toggle.
Status HeadlessWindow::toggle_devtools() {
    if (auto failure = begin("toggle_devtools")) return std::unexpected(*failure);
    if (m_destroyed) return std::unexpected("the window " + label() + " has been closed");
    m_devtools_open = !m_devtools_open;
    return {};
}

// Listens are counted, so two listen() calls need two unlisten() calls before listens() turns
// false. Neither operation can be made to fail.
void HeadlessWindow::listen(const std::string& event) {
    record("listen", {{"event", event}}, false);
    ++m_listening[event];
}

void HeadlessWindow::unlisten(const std::string& event) {
    record("unlisten", {{"event", event}}, false);
    auto found = m_listening.find(event);
    // An unlisten for an event never listened to is recorded and otherwise ignored.
    if (found != m_listening.end() && --found->second <= 0) m_listening.erase(found);
}

// Being void, a failing evaluate_script() shows its failure only as a failed entry in the log; the
// script is not kept in scripts().
void HeadlessWindow::evaluate_script(const std::string& script) {
    if (!begin("evaluate_script", {{"script", script}})) m_scripts.push_back(script);
}

void HeadlessWindow::call_page(const std::string& function_name, const nlohmann::json& argument,
                               unsigned timeout_ms,
                               std::function<void(Result<nlohmann::json>)> done) {
    // The registered answer runs now, during call_page, with the argument as passed; only the
    // delivery to done is handed to post(). The timeout is recorded but never applied.
    Result<nlohmann::json> answer;
    if (auto failure = begin(
            "call_page",
            {{"function", function_name}, {"argument", argument}, {"timeout_ms", timeout_ms}})) {
        answer = std::unexpected(*failure);
    } else if (auto found = m_page_functions.find(function_name); found != m_page_functions.end()) {
        answer = found->second(argument);
    } else {
        answer = std::unexpected("the page has no function " + function_name);
    }
    // A page answers later, never inside the call; post() decides when.
    m_app.post([done = std::move(done), answer = std::move(answer)]() mutable {
        done(std::move(answer));
    });
}

}  // namespace shell::headless
