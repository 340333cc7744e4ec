#include "desktop/quit.hpp"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "desktop/main_window.hpp"

namespace quillmere::desktop {
namespace {

// Applications with a quit under way. A second request while the page is still
// saving is ignored, so the program ends once, through the first request.
std::vector<const shell::Application*>& quitting() {
    static std::vector<const shell::Application*> apps;
    return apps;
}

bool begin_quit(const shell::Application& app) {
    auto& apps = quitting();
    if (std::ranges::find(apps, &app) != apps.end()) return false;
    apps.push_back(&app);
    return true;
}

void end_quit(const shell::Application& app) { std::erase(quitting(), &app); }

void save_geometry_and_finish(shell::Application& app, const std::filesystem::path& data_folder,
                              const std::function<void()>& done) {
    // Looked up again: the window may have gone while the page was saving.
    if (shell::Window* window = app.window(kMainWindowLabel)) {
        (void)save_main_window_state(app, *window, data_folder);
    }
    // Cleared before done(): done may end the loop, and a shell that asks again
    // on its way out must not be ignored.
    end_quit(app);
    done();
}

}  // namespace

void prepare_to_quit(shell::Application& app, const std::filesystem::path& data_folder,
                     std::function<void()> done) {
    if (!begin_quit(app)) return;

    shell::Window* window = app.window(kMainWindowLabel);
    if (window == nullptr) {
        end_quit(app);
        done();
        return;
    }
    // Keys typed just before the request still wait in the display's queue;
    // delivered first, they reach the page ahead of the request to save (the
    // page then waits for the keys the web view has yet to hand over).
    app.deliver_pending_input();
    // The page's answer, its failure and the timeout all lead on to the same end;
    // `finished` keeps a shell that reports twice from ending the program twice.
    auto finished = std::make_shared<bool>(false);
    window->call_page(
        kFlushBeforeQuitFunction, nlohmann::json::object(), kFlushBeforeQuitTimeoutMs,
        [&app, data_folder, done = std::move(done), finished](shell::Result<nlohmann::json>) {
            if (*finished) return;
            *finished = true;
            save_geometry_and_finish(app, data_folder, done);
        });
}

void quit_application(shell::Application& app, const std::filesystem::path& data_folder) {
    prepare_to_quit(app, data_folder, [&app] { app.exit(0); });
}

}  // namespace quillmere::desktop
