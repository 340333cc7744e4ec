#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "shell/headless/headless_shell.hpp"

namespace shell::headless {

HeadlessApplication::HeadlessApplication() = default;
HeadlessApplication::~HeadlessApplication() = default;

// Only the label is set; every other field keeps the WindowDefinition default.
HeadlessWindow& HeadlessApplication::add_window(const std::string& label) {
    WindowDefinition definition;
    definition.label = label;
    return add_window(definition);
}

// m_all owns every window ever added and never shrinks, so references handed out stay valid after
// forget(); m_live lists only windows still reachable by label. No duplicate-label check happens
// here; create_window() does that.
HeadlessWindow& HeadlessApplication::add_window(const WindowDefinition& definition) {
    m_all.push_back(std::make_unique<HeadlessWindow>(*this, definition));
    m_live.push_back(m_all.back().get());
    return *m_all.back();
}

// Linear search over live windows only, first match wins; forgotten windows are not found.
HeadlessWindow* HeadlessApplication::headless_window(const std::string& label) {
    const auto found = std::find_if(m_live.begin(), m_live.end(),
                                    [&](HeadlessWindow* w) { return w->label() == label; });
    return found == m_live.end() ? nullptr : *found;
}

HeadlessApplication& HeadlessApplication::set_monitors(std::vector<Monitor> monitors) {
    m_monitors = std::move(monitors);
    return *this;
}

// Pinning, even to an empty optional, makes primary_monitor() return this value instead of the
// first entry of m_monitors.
HeadlessApplication& HeadlessApplication::set_primary_monitor(std::optional<Monitor> monitor) {
    m_primary_pinned = true;
    m_primary = std::move(monitor);
    return *this;
}

// Config windows are created in order; the first failure returns at once, skipping the setup hook
// and leaving already created windows in place.
Status HeadlessApplication::start(const Config& config, Hooks hooks) {
    m_config = config;
    m_hooks = std::move(hooks);
    for (const auto& definition : config.windows) {
        if (auto created = create_window(definition); !created)
            return std::unexpected(created.error());
    }
    if (m_hooks.setup) return m_hooks.setup(*this);
    return {};
}

// The reply lambda writes into a local, so a handler that defers its answer (for example through a
// queued post) yields the "did not answer" error. The reply text is parsed without exceptions, and
// a discarded parse becomes an error that quotes the text.
Result<nlohmann::json> HeadlessApplication::invoke(Window& caller, const std::string& name,
                                                   const nlohmann::json& args) {
    if (!m_hooks.on_command && !m_hooks.on_command_with_reply) {
        return std::unexpected(std::string("no command handler installed"));
    }
    std::optional<Result<std::string>> answered;
    run_command(*this, m_hooks, caller, name, args.dump(),
                [&answered](Result<std::string> answer) { answered = std::move(answer); });
    if (!answered) return std::unexpected("command " + name + " did not answer before it returned");
    auto answer = std::move(*answered);
    if (!answer) return std::unexpected(std::move(answer.error()));
    auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected("the answer of " + name + " is no JSON: " + *answer);
    return parsed;
}

// Same synchronous capture as invoke(), but the result is passed on unparsed because the runner
// already yields JSON.
Result<nlohmann::json> HeadlessApplication::page_operation(Window& caller, const std::string& name,
                                                           std::string_view args_json) {
    std::optional<Result<nlohmann::json>> answered;
    run_shell_operation(
        *this, m_config, caller, name, args_json,
        [&answered](Result<nlohmann::json> result) { answered = std::move(result); });
    if (!answered) return std::unexpected("operation " + name + " did not answer");
    return *answered;
}

// The hook runs first so it can set close_prevented; only an unprevented CloseRequested destroys
// the window, and destroy's status is dropped.
void HeadlessApplication::dispatch_event(Window& window, WindowEvent& event) {
    if (m_hooks.on_window_event) m_hooks.on_window_event(*this, window, event);
    if (event.kind == WindowEventKind::CloseRequested && !event.close_prevented) {
        (void)window.destroy();
    }
}

void HeadlessApplication::trigger_tray(const TrayEvent& event) {
    if (m_tray_handler) m_tray_handler(*this, event);
}

void HeadlessApplication::trigger_hotkey(HotkeyState state) {
    if (m_hotkey_handler) m_hotkey_handler(*this, state);
}

void HeadlessApplication::trigger_instance_request(InstanceRequest request) {
    if (m_hooks.on_instance_request) m_hooks.on_instance_request(*this, request);
}

// The equality check means reporting the same reachability again does not fire the hook.
void HeadlessApplication::change_reachability(Reachability reachability) {
    if (reachability == m_reachability) return;
    m_reachability = std::move(reachability);
    if (m_hooks.on_reachability_changed) m_hooks.on_reachability_changed(*this);
}

// Copies the current state and clears only minimize, so the hook fires the first time a minimize
// is ignored and not on repeats.
void HeadlessApplication::note_minimize_ignored() {
    Reachability changed = m_reachability;
    changed.minimize = false;
    change_reachability(std::move(changed));
}

// Deduplicates by key alone: a later call with the same key but different text is dropped.
void HeadlessApplication::notify_once(const std::string& key, const std::string& summary,
                                      const std::string& body) {
    for (const Notification& posted : m_notifications) {
        if (posted.key == key) return;
    }
    m_notifications.push_back({key, summary, body});
}

// Loops until the queue is empty, so work posted by running functions also runs in this call and
// is counted.
std::size_t HeadlessApplication::run_posted() {
    std::size_t ran = 0;
    while (!m_posted.empty()) {
        auto fn = std::move(m_posted.front());
        m_posted.pop_front();
        fn();
        ++ran;
    }
    return ran;
}

// Shared preamble of the fallible operations: the call is recorded with a flag saying whether it
// failed, and callers return the message as their error before doing any work.
std::optional<std::string> HeadlessApplication::begin(const std::string& operation,
                                                      nlohmann::json args) {
    auto failure = take(operation);
    record(operation, std::move(args), failure.has_value());
    return failure;
}

// Removes the window only from the live list; the object stays owned by m_all.
void HeadlessApplication::forget(HeadlessWindow& window) { std::erase(m_live, &window); }

Window* HeadlessApplication::window(const std::string& label) { return headless_window(label); }

std::vector<Window*> HeadlessApplication::windows() {
    return std::vector<Window*>(m_live.begin(), m_live.end());
}

// begin() runs before the duplicate check, so a scripted failure takes precedence and the call is
// recorded even when the label is taken.
Result<Window*> HeadlessApplication::create_window(const WindowDefinition& definition) {
    if (auto failure =
            begin("create_window", {{"label", definition.label}, {"page", definition.page}})) {
        return std::unexpected(*failure);
    }
    if (headless_window(definition.label) != nullptr) {
        return std::unexpected("a window labelled \"" + definition.label + "\" already exists");
    }
    return &add_window(definition);
}

// Order of answers: scripted failure, then the pinned value, then empty when no monitors exist,
// else the first monitor.
Result<std::optional<Monitor>> HeadlessApplication::primary_monitor() {
    if (auto failure = begin("primary_monitor")) return std::unexpected(*failure);
    if (m_primary_pinned) return m_primary;
    if (m_monitors.empty()) return std::optional<Monitor>{};
    return std::optional<Monitor>(m_monitors.front());
}

Result<std::vector<Monitor>> HeadlessApplication::available_monitors() {
    if (auto failure = begin("available_monitors")) return std::unexpected(*failure);
    return m_monitors;
}

void HeadlessApplication::emit(const std::string& event, const nlohmann::json& payload) {
    record("emit", {{"event", event}, {"payload", payload}}, false);
    m_emitted.push_back({event, payload, ""});
}

bool HeadlessApplication::emit_to(const std::string& label, const std::string& event,
                                  const nlohmann::json& payload) {
    record("emit_to", {{"label", label}, {"event", event}, {"payload", payload}}, false);
    if (headless_window(label) == nullptr) return false;
    m_emitted.push_back({event, payload, label});
    return true;
}

// Frames are half-open: a monitor at (0,0) sized 1920x1080 holds x from 0 to 1919, so x = 1920
// misses it. With overlapping frames the first in m_monitors wins.
Result<std::optional<Monitor>> HeadlessApplication::monitor_at(int x, int y) {
    if (auto failure = begin("monitor_at", {{"x", x}, {"y", y}})) return std::unexpected(*failure);
    for (const Monitor& candidate : m_monitors) {
        const PhysicalRect& frame = candidate.frame;
        if (x >= frame.position.x && x < frame.position.x + frame.size.width &&
            y >= frame.position.y && y < frame.position.y + frame.size.height) {
            return std::optional<Monitor>(candidate);
        }
    }
    return std::optional<Monitor>{};
}

Result<PhysicalPosition> HeadlessApplication::cursor_position() {
    if (auto failure = begin("cursor_position")) return std::unexpected(*failure);
    return m_cursor;
}

namespace {

nlohmann::json dialog_record(const Window& parent, const std::string& title,
                             const std::string& message) {
    return {{"parent", parent.label()}, {"title", title}, {"message", message}};
}

}  // namespace

// The preset answer is copied when the dialog is asked, so later changes to m_dialog_answers do
// not affect it; done runs through post(), so in queued mode only when run_posted() runs.
void HeadlessApplication::ask_confirm(Window& parent, const ConfirmRequest& request,
                                      std::function<void(bool)> done) {
    auto args = dialog_record(parent, request.title, request.message);
    args["kind"] = request.kind;
    record("ask_confirm", std::move(args), false);
    post([done = std::move(done), yes = m_dialog_answers.confirm] { done(yes); });
}

void HeadlessApplication::show_message(Window& parent, const ConfirmRequest& request,
                                       std::function<void()> done) {
    auto args = dialog_record(parent, request.title, request.message);
    args["kind"] = request.kind;
    record("show_message", std::move(args), false);
    post(std::move(done));
}

// Filters are recorded only as a count, not their contents.
void HeadlessApplication::ask_save_path(Window& parent, const SaveDialogRequest& request,
                                        std::function<void(std::optional<std::string>)> done) {
    auto args = dialog_record(parent, request.title, "");
    args["default_path"] = request.default_path;
    args["filters"] = request.filters.size();
    record("ask_save_path", std::move(args), false);
    post([done = std::move(done), path = m_dialog_answers.save] { done(path); });
}

void HeadlessApplication::ask_open_paths(
    Window& parent, const OpenDialogRequest& request,
    std::function<void(std::optional<std::vector<std::string>>)> done) {
    auto args = dialog_record(parent, request.title, "");
    args["default_path"] = request.default_path;
    args["directory"] = request.directory;
    args["multiple"] = request.multiple;
    args["filters"] = request.filters.size();
    record("ask_open_paths", std::move(args), false);
    post([done = std::move(done), paths = m_dialog_answers.open] { done(paths); });
}

Status HeadlessApplication::create_tray(
    const TrayDefinition& definition,
    std::function<void(Application&, const TrayEvent&)> on_event) {
    if (auto failure = begin("create_tray", {{"id", definition.id}}))
        return std::unexpected(*failure);
    m_tray = definition;
    m_tray_handler = std::move(on_event);
    return {};
}

Status HeadlessApplication::register_hotkey(
    const Hotkey& hotkey, std::function<void(Application&, HotkeyState)> on_event) {
    if (auto failure = begin("register_hotkey", {{"key", hotkey.key}})) {
        return std::unexpected(*failure);
    }
    m_hotkey = hotkey;
    m_hotkey_handler = std::move(on_event);
    return {};
}

Status HeadlessApplication::open_url(const std::string& url) {
    if (auto failure = begin("open_url", {{"url", url}})) return std::unexpected(*failure);
    m_opened_urls.push_back(url);
    return {};
}

// In Immediate mode this waits right away, blocking until every watched child, not only this one,
// has exited.
void HeadlessApplication::watch_child(int pid, std::function<void(int wait_status)> on_exit) {
    record("watch_child", {{"pid", pid}}, false);
    m_children.emplace_back(pid, std::move(on_exit));
    if (m_post_mode == PostMode::Immediate) wait_children();
}

// Children are waited in order with a blocking waitpid that retries on EINTR. Each entry is
// removed before its callback runs, so a callback may watch more children and this loop waits for
// them too. If waitpid fails for another reason, on_exit receives 0.
std::size_t HeadlessApplication::wait_children() {
    std::size_t ended = 0;
    while (!m_children.empty()) {
        auto [pid, on_exit] = std::move(m_children.front());
        m_children.erase(m_children.begin());
        int status = 0;
        pid_t done = -1;
        do {
            done = ::waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        ++ended;
        if (on_exit) on_exit(done == pid ? status : 0);
    }
    return ended;
}

// With a file manager configured the path is only stored; otherwise the fallback, if any, runs
// synchronously.
void HeadlessApplication::reveal_in_file_manager(const std::string& path,
                                                 std::function<void()> fallback) {
    record("reveal_in_file_manager", {{"path", path}}, false);
    if (m_file_manager) {
        m_revealed.push_back(path);
    } else if (fallback) {
        fallback();
    }
}

// delay_ms is recorded but never waited for; queued functions run only when run_posted() is
// called.
void HeadlessApplication::post(std::function<void()> fn, unsigned delay_ms) {
    record("post", {{"delay_ms", delay_ms}}, false);
    if (m_post_mode == PostMode::Immediate) {
        fn();
    } else {
        m_posted.push_back(std::move(fn));
    }
}

// Only records the call; no input is delivered.
void HeadlessApplication::deliver_pending_input() {
    record("deliver_pending_input", nlohmann::json::object(), false);
}

// Only stores the code; nothing is stopped or torn down here.
void HeadlessApplication::exit(int code) {
    record("exit", {{"code", code}}, false);
    m_exit_code = code;
}

}  // namespace shell::headless
