// The whole note store as a folder of Markdown files.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/note.hpp"

namespace quillmere::exporting {

/// The record an export leaves in its folder: which file it wrote for each
/// note and picture, and a hash of what it wrote there.
inline constexpr std::string_view kManifestName = ".quillmere-export.json";

/// A file of an earlier export that was changed since: it is left as it is,
/// and the new version was written beside it.
struct ExportConflict {
    std::string file;     // relative to the export folder, as "a.md" or "images/b.png"
    std::string written;  // where the new version went
};

struct ExportReport {
    std::size_t notes = 0;                      // notes whose Markdown file the folder now holds
    std::size_t pictures = 0;                   // pictures the folder's images/ now holds
    std::vector<std::string> missing_pictures;  // named in a note, but no file to copy
    std::vector<std::string>
        refused_pictures;     // a link or no regular file in the pictures folder: never read
    std::size_t removed = 0;  // files of an earlier export no note needs any more
    std::vector<ExportConflict> conflicts;
};

/// Writes one Markdown file per note into `folder` (created with its parents
/// when missing; refused when it lies inside `data_folder`), file names from
/// the titles (file_names.hpp), each file opening with front matter (title,
/// created, updated) and dated with the note's updated time, and copies the
/// pictures the notes show from the store's images folder into
/// `folder`/images. Only regular files directly in that folder are read;
/// never a link, and nothing when the folder itself is a link.
///
/// The folder's record (kManifestName) of an earlier export lets this one
/// bring it up to date: a note's file is rewritten in place, a file whose note
/// was deleted is removed, but only while each file still holds what that
/// export wrote; a file changed since is never touched, and the new version
/// takes a new name beside it (ExportReport::conflicts). Any other name that is
/// already in the folder is never replaced. A record that cannot be read, or
/// one that is a link, stops the export before anything is written; an entry
/// naming anything but a plain file name of the folder (or of images/) is
/// ignored.
///
/// On a failure before the record is written every file and folder this
/// export made is removed again, and the answer is a message naming the path
/// and the system's reason.
std::expected<ExportReport, std::string> export_notes(const std::vector<models::Note>& notes,
                                                      const std::filesystem::path& data_folder,
                                                      const std::filesystem::path& folder);

/// `quillmere --export DIR`: exports the store of `data_folder` (its
/// quillmere.db and images), read through a read-only connection of its own, so
/// the program may be running. Creates nothing when there is no store. Prints
/// what was done on standard output and answers 0, or prints
/// "导出失败：<message>" on standard error and answers 1.
int run_export(const std::filesystem::path& data_folder, const std::filesystem::path& folder);

}  // namespace quillmere::exporting
