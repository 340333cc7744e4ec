// Filled in with the GTK shell.
