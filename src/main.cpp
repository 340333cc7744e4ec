// The desktop program's entry: the program on the GTK shell. It takes nothing
// on its command line.
#include "core/app.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main() { return quillmere::run(shell::gtk::run); }
