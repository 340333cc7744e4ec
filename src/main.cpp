// The desktop program's entry: reads the command line, then runs the program
// on the GTK shell (or hands the request to the one already running), or
// exports the notes as Markdown.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/command_line.hpp"
#include "core/paths.hpp"
#include "export/export_notes.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "sync/engine.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto line = quillmere::parse_command_line(args);
    if (!line) {
        std::fprintf(stderr, "quillmere: %s\n", line.error().c_str());
        return 2;
    }
    using Action = quillmere::CommandLine::Action;
    switch (line->action) {
        case Action::Help:
            std::fputs(quillmere::command_line_help().c_str(), stdout);
            return 0;
        case Action::Version:
            std::printf("Quillmere %s\n", std::string(quillmere::kAppVersion).c_str());
            return 0;
        // Needs no display: it runs before anything of GTK starts.
        // Reads an existing store only: no data folder is made for it.
        case Action::Export: {
            auto data = quillmere::app_data_dir_name();
            if (!data) {
                std::fprintf(stderr, "导出失败：%s\n", data.error().c_str());
                return 1;
            }
            return quillmere::exporting::run_export(*data, line->export_folder);
        }
        // Reads the data folder's own files only: no display, no database.
        case Action::SyncStatus: {
            auto data = quillmere::app_data_dir();
            if (!data) {
                std::fprintf(stderr, "%s\n", data.error().c_str());
                return 1;
            }
            std::printf("%s\n", quillmere::sync::status_line(*data).c_str());
            return 0;
        }
        case Action::Run:
        case Action::Toggle:
            break;
    }
    quillmere::Launch launch;
    launch.request = line->action == Action::Toggle ? shell::InstanceRequest::Toggle
                                                    : shell::InstanceRequest::Show;
    launch.hand_over = shell::gtk::hand_over;
    return quillmere::run(shell::gtk::run, launch);
}
