#include "shell/gtk/page_files.hpp"

#include <memory>
#include <system_error>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// The build tree's places, set by the build (cmake/gtk.cmake).
constexpr const char* build_program_dir = QUILLMERE_BUILD_PROGRAM_DIR;
constexpr const char* build_bundle = QUILLMERE_BUILD_PAGE_BUNDLE;

/// Kept for the life of the process: pages are served from it until the end.
GResourcePtr& opened_bundle() {
    static GResourcePtr bundle;
    return bundle;
}

/// `path` with symbolic links resolved as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

}  // namespace

std::filesystem::path page_bundle_path(const std::filesystem::path& program,
                                       const BuildTree& build) {
    const std::filesystem::path program_dir = program.parent_path();
    if (!build.program_dir.empty() && resolved(program_dir) == resolved(build.program_dir))
        return build.bundle;
    return (program_dir.parent_path() / "share" / "quillmere" / "quillmere.gresource")
        .lexically_normal();
}

Status open_page_bundle(const std::filesystem::path& bundle, const std::string& remedy) {
    GError* raw_error = nullptr;
    GResourcePtr opened(g_resource_load(bundle.c_str(), &raw_error));
    GErrorPtr load_error(raw_error);
    if (!opened) {
        return std::unexpected("cannot open the program's pages " + bundle.string() + ": " +
                               (load_error ? load_error->message : "unknown error") + " (" +
                               remedy + ")");
    }
    // A bundle without the main page is not this program's (or a broken build).
    if (!g_resource_get_info(opened.get(), "/app/quillmere/ui/index.html",
                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
        return std::unexpected("the program's pages " + bundle.string() + " have no index.html (" +
                               remedy + ")");
    }
    opened_bundle() = std::move(opened);
    return {};
}

Status open_pages() {
    if (opened_bundle()) return {};
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::unexpected("cannot find the running program's file: " + error.message());

    const BuildTree build{build_program_dir, build_bundle};
    const std::filesystem::path bundle = page_bundle_path(program, build);
    return open_page_bundle(bundle,
                            bundle == build.bundle ? "run make build" : "install Quillmere again");
}

GResource* pages() { return opened_bundle().get(); }

}  // namespace shell::gtk
