// The desktop program's entry: the program on the GTK shell.
//
// `quillmere --export DIR` writes every note as Markdown into DIR and ends; it
// needs no display and runs before anything of GTK starts.
#include <cstring>
#include <iostream>
#include <string_view>

#include "core/app.hpp"
#include "export/export_notes.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--export") {
        if (argc != 3 || std::strlen(argv[2]) == 0) {
            std::cerr << "usage: quillmere --export DIR\n";
            return 2;
        }
        return quillmere::exporting::run_export(argv[2]);
    }
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--export=")) {
        return quillmere::exporting::run_export(std::string_view(argv[1]).substr(9));
    }
    return quillmere::run(shell::gtk::run);
}
