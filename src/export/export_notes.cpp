#include "export/export_notes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "export/file_names.hpp"
#include "export/markdown.hpp"
#include "images/pasted_images.hpp"
#include "store/snapshot.hpp"

namespace quillmere::exporting {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

/// Everything this export created, removed again when it fails.
class CreatedPaths {
public:
    void add(fs::path path) { m_paths.push_back(std::move(path)); }
    void commit() { m_paths.clear(); }
    ~CreatedPaths() {
        std::error_code ignored;
        // Newest first: files before the folders that hold them. fs::remove
        // leaves a folder alone that holds anything this export did not make.
        for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it) fs::remove(*it, ignored);
    }

private:
    std::vector<fs::path> m_paths;
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

/// Creates `path` exclusively (an existing file or link there is an error,
/// never followed or replaced) and fills it by calling `fill` with the descriptor.
template <typename Fill>
std::expected<void, std::string> write_new_file(const fs::path& path, CreatedPaths& created, Fill&& fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected("无法写入 " + path.string() + "：" + system_text(errno));
    created.add(path);
    auto filled = fill(fd);
    const int closed = ::close(fd);
    if (!filled) return std::unexpected("无法写入 " + path.string() + "：" + filled.error());
    if (closed != 0) return std::unexpected("无法写入 " + path.string() + "：" + system_text(errno));
    return {};
}

std::expected<void, std::string> copy_into(int out, const fs::path& source) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected("无法读取 " + source.string() + "：" + system_text(errno));
    char buffer[1 << 16];
    std::expected<void, std::string> result;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result = std::unexpected("无法读取 " + source.string() + "：" + system_text(errno));
            break;
        }
        if (auto written = write_all(out, std::string_view(buffer, static_cast<std::size_t>(got))); !written) {
            result = written;
            break;
        }
    }
    ::close(in);
    return result;
}

/// Makes `folder` (and missing parents), recording each one it made.
std::expected<void, std::string> make_folder(const fs::path& folder, CreatedPaths& created) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at, error))) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, error) && error) {
            return std::unexpected("无法创建文件夹 " + it->string() + "：" + error.message());
        }
        created.add(*it);
    }
    if (!fs::is_directory(folder, error)) {
        return std::unexpected("导出位置不是文件夹：" + folder.string());
    }
    return {};
}

std::expected<std::set<std::string>, std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    if (error) return std::unexpected("无法读取文件夹 " + folder.string() + "：" + error.message());
    return names;
}

/// The name's stem and extension (".png"), split at the last point.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    std::string extension = safe_file_stem(name.substr(dot + 1));
    return {name.substr(0, dot), extension.empty() ? "" : "." + extension.substr(0, 16)};
}

}  // namespace

std::expected<ExportReport, std::string> export_notes(const std::vector<models::Note>& notes,
                                                      const fs::path& images_dir, const fs::path& folder) {
    if (folder.empty()) return std::unexpected(std::string("导出文件夹无效"));
    CreatedPaths created;
    if (auto made = make_folder(folder, created); !made) return std::unexpected(made.error());
    auto taken = names_in(folder);
    if (!taken) return std::unexpected(taken.error());

    // Names first, all of them: a note links to notes written after it. The
    // oldest note keeps the plain name when titles clash.
    std::vector<const models::Note*> ordered;
    for (const auto& note : notes) ordered.push_back(&note);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const models::Note* a, const models::Note* b) { return a->id < b->id; });
    FileNamer note_names(*taken);
    std::map<std::int64_t, std::string> file_of;
    for (const models::Note* note : ordered) {
        file_of.emplace(note->id, note_names.claim(note_file_stem(note->title, note->id), ".md"));
    }

    const fs::path pictures_folder = folder / "images";
    std::optional<FileNamer> picture_names;
    std::map<std::string, std::optional<std::string>> copy_of;  // picture name -> name in images/
    std::vector<std::pair<fs::path, fs::path>> copies;           // source, target
    ExportReport report;
    std::string failure;

    MarkdownTargets targets;
    targets.note_file = [&](std::int64_t id) -> std::optional<std::string> {
        const auto found = file_of.find(id);
        if (found == file_of.end()) return std::nullopt;
        return found->second;
    };
    targets.image_file = [&](const std::string& name) -> std::optional<std::string> {
        if (const auto known = copy_of.find(name); known != copy_of.end()) {
            return known->second ? std::optional<std::string>("images/" + *known->second) : std::nullopt;
        }
        std::optional<std::string> target;
        // Only a bare file name of the images folder: a name such as
        // "../../.ssh/id_rsa" in a note's markup names nothing.
        const auto checked = images::sanitize_image_filename(name);
        std::error_code error;
        if (!checked || *checked != name || !fs::is_regular_file(images_dir / name, error)) {
            report.missing_pictures.push_back(name);
        } else if (failure.empty()) {
            if (!picture_names) {
                if (fs::is_symlink(pictures_folder, error)) {
                    failure = "导出文件夹里的 images 是一个链接，不会写入它：" + pictures_folder.string();
                } else if (auto made = make_folder(pictures_folder, created); !made) {
                    failure = made.error();
                } else if (auto existing = names_in(pictures_folder); !existing) {
                    failure = existing.error();
                } else {
                    picture_names.emplace(*existing);
                }
            }
            if (picture_names) {
                const auto [stem, extension] = split_extension(name);
                std::string safe = safe_file_stem(stem);
                target = picture_names->claim(safe.empty() ? "图片" : safe, extension);
                copies.emplace_back(images_dir / name, pictures_folder / *target);
            }
        }
        copy_of.emplace(name, target);
        return target ? std::optional<std::string>("images/" + *target) : std::nullopt;
    };

    for (const models::Note* note : ordered) {
        const std::string markdown = note_to_markdown(note->title, note->content, targets);
        if (!failure.empty()) return std::unexpected(failure);
        auto written = write_new_file(folder / file_of.at(note->id), created,
                                      [&](int fd) { return write_all(fd, markdown); });
        if (!written) return std::unexpected(written.error());
        ++report.notes;
    }
    for (const auto& [source, target] : copies) {
        auto copied = write_new_file(target, created, [&](int fd) { return copy_into(fd, source); });
        if (!copied) return std::unexpected(copied.error());
        ++report.pictures;
    }
    created.commit();
    return report;
}

int run_export(const fs::path& data_folder, const fs::path& folder) {
    const auto fail = [](const std::string& message) {
        std::cerr << "导出失败：" << message << "\n";
        return 1;
    };
    if (folder.empty()) return fail("没有给出导出文件夹");
    auto notes = db::read_notes_snapshot(data_folder / "quillmere.db");
    if (!notes) return fail(notes.error());
    auto report = export_notes(*notes, data_folder / "images", folder);
    if (!report) return fail(report.error());
    for (const auto& name : report->missing_pictures) {
        std::cerr << "提示：图片文件不存在，已跳过：" << name << "\n";
    }
    std::cout << "已导出 " << report->notes << " 条笔记和 " << report->pictures << " 张图片到 "
              << folder.string() << "\n";
    return 0;
}

}  // namespace quillmere::exporting
