// Where the program finds its built pages. The build compiles ui/dist into one
// resource bundle, quillmere.gresource. An installed program reads it from
// <prefix>/share/quillmere/ beside its <prefix>/bin/; the program in the build
// tree reads the one the build made. The bundle is mapped into memory whole at
// start, so every page file is served from memory and an upgrade that replaces
// the file while the program runs does not mix two versions of the pages.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "shell/shell.hpp"

namespace shell::gtk {

/// Where the build tree puts the program and its page bundle.
struct BuildTree {
    std::filesystem::path program_dir;
    std::filesystem::path bundle;
};

/// The page bundle for the program at `program` (an absolute path, symbolic
/// links resolved): `build.bundle` when the program is the build tree's, else
/// <program's folder>/../share/quillmere/quillmere.gresource.
std::filesystem::path page_bundle_path(const std::filesystem::path& program,
                                       const BuildTree& build);

/// Opens the page bundle of the running program. Fails with a message that
/// names the file it looked for and what to do when it is missing or broken.
/// Called once at start, before the first page loads.
Status open_pages();

/// Opens the page bundle `bundle` and keeps it for pages(); a failure names the
/// file, the cause and `remedy`, and keeps what was open before.
Status open_page_bundle(const std::filesystem::path& bundle, const std::string& remedy);

/// The bundle open_pages opened; nullptr before that.
GResource* pages();

}  // namespace shell::gtk
