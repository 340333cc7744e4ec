// Filled in with the headless shell.
