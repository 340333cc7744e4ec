// The whole note store as a folder of Markdown files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "store/note.hpp"

namespace quillmere::exporting {

struct ExportReport {
    std::size_t notes = 0;     // Markdown files written
    std::size_t pictures = 0;  // pictures copied into images/
    std::vector<std::string> missing_pictures;  // named in a note, but no file to copy
};

/// Writes one Markdown file per note into `folder` (created with its parents
/// when missing), file names from the titles (file_names.hpp), and copies the
/// pictures the notes show from `images_dir` into `folder`/images. A name that
/// is already in the folder is never replaced: the new file takes the next
/// free name instead. On a failure every file and folder this export made is
/// removed again and the answer is a message naming the path and the system's
/// reason. Reads nothing but `notes` and `images_dir`.
std::expected<ExportReport, std::string> export_notes(const std::vector<models::Note>& notes,
                                                      const std::filesystem::path& images_dir,
                                                      const std::filesystem::path& folder);

/// `quillmere --export DIR`: exports the store of `data_folder` (its
/// quillmere.db and images), read through a read-only connection of its own, so
/// the program may be running. Prints what was done on standard output and
/// answers 0, or prints "导出失败：<message>" on standard error and answers 1.
int run_export(const std::filesystem::path& data_folder, const std::filesystem::path& folder);

}  // namespace quillmere::exporting
