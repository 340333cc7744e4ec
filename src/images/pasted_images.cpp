/*
 * Stores pictures pasted into notes as files in the "images" folder under the data folder, and
 * serves them back by name. A new picture gets a name built from a clock stamp and is created
 * exclusively, with a fresh stamp tried whenever a name is taken. Every later command first passes
 * through existing_picture, which checks the name, refuses a link as the folder or the file, and
 * requires the file to lie directly in the resolved folder. Only then is the file read whole into
 * a data address, given back as a path, or copied elsewhere. Failures come back as messages in
 * Result.
 */
#include "images/pasted_images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "images/base64.hpp"
#include "images/text.hpp"

namespace quillmere::images {
namespace {

// A fresh stamp is almost always a free name; the bound only stops a clock
// that stands still from spinning forever.
constexpr int kNameAttempts = 1000;

std::string system_text(int error) { return std::generic_category().message(error); }

/// The refusal of a pictures folder that is a link (ELOOP) or no folder at all.
std::string pictures_folder_refused(const std::filesystem::path& folder, int error) {
    // ELOOP stands for a link in place of the folder; every other error value is reported as "not
    // a folder".
    return std::string(error == ELOOP ? kPicturesFolderIsLink : kPicturesFolderNotAFolder) + "：" +
           folder.string();
}

/// Creates `folder` and any missing parents; an existing folder is no error.
Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("cannot create folder " + folder.string() + ": " + error.message());
    return {};
}

/// Retries a system call interrupted by a signal.
template <typename F>
auto retry_interrupted(F call) {
    // The result is tested only when negative, so errno is consulted only after a failed call;
    // this works for the int of open and the ssize_t of write alike.
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A short write only advances `written`, and the loop goes on until every byte is out or a
        // call fails.
        const ssize_t n = retry_interrupted(
            [&] { return ::write(fd, bytes.data() + written, bytes.size() - written); });
        if (n < 0) return std::unexpected(system_text(errno));
        written += static_cast<std::size_t>(n);
    }
    return {};
}

/// Opens the pictures folder itself, never a link in its place: a file opened
/// relative to it (openat) lies in that folder even if the folder's name is
/// swapped for a link meanwhile.
Result<int> open_pictures_folder(const std::filesystem::path& folder) {
    // O_NOFOLLOW makes a link as the last component fail with ELOOP, and O_DIRECTORY makes
    // anything but a folder fail with ENOTDIR; both become the refusal message.
    const int fd = retry_interrupted(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd >= 0) return fd;
    if (errno == ELOOP || errno == ENOTDIR)
        return std::unexpected(pictures_folder_refused(folder, errno));
    return std::unexpected("cannot open folder " + folder.string() + ": " + system_text(errno));
}

/// Creates `file` exclusively and writes the bytes; false when the name is taken.
/// A file that could not be written whole is removed again.
Result<bool> write_new_file(const std::filesystem::path& file,
                            std::span<const std::uint8_t> bytes) {
    auto folder = open_pictures_folder(file.parent_path());
    if (!folder) return std::unexpected(folder.error());
    const int folder_fd = *folder;
    const std::string name = file.filename().string();
    // O_EXCL refuses any existing name, a dangling link included, so an earlier picture is never
    // overwritten.
    const int fd = retry_interrupted([&] {
        return ::openat(folder_fd, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    });
    if (fd < 0) {
        const int error = errno;
        ::close(folder_fd);
        // A taken name is not an error: save_pasted_image tries again with a fresh stamp.
        if (error == EEXIST) return false;
        return std::unexpected("cannot create " + file.string() + ": " + system_text(error));
    }
    auto written = write_all(fd, bytes);
    const int close_result = ::close(fd);
    // A failing close also fails the write, because the data may not have reached the file; EINTR
    // from close is not counted as a failure.
    if (written && close_result != 0 && errno != EINTR) {
        written = std::unexpected(system_text(errno));
    }
    // The partial file is removed through the folder's descriptor, so the entry removed is the one
    // just created in that folder.
    if (!written) {
        ::unlinkat(folder_fd, name.c_str(), 0);
        ::close(folder_fd);
        return std::unexpected("cannot write " + file.string() + ": " + written.error());
    }
    ::close(folder_fd);
    return true;
}

/// Reads a stored picture whole. The file is opened without following a link
/// and must be a regular file: a link or a device put into the pictures folder
/// never serves another file as a picture.
Result<std::vector<std::uint8_t>> read_picture_file(const std::filesystem::path& file) {
    const auto fail = [&](int error) {
        return std::unexpected("cannot read " + file.string() + ": " + system_text(error));
    };
    auto folder = open_pictures_folder(file.parent_path());
    if (!folder) return std::unexpected(folder.error());
    const std::string name = file.filename().string();
    const int fd = retry_interrupted([&] {
        // O_NONBLOCK lets a pipe placed there open at once instead of waiting for a writer; fstat
        // then turns it away.
        return ::openat(*folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    });
    // errno is saved before closing the folder, since that close may overwrite it.
    const int open_error = errno;
    ::close(*folder);
    if (fd < 0) {
        if (open_error == ELOOP) return std::unexpected(std::string(kImageNotAFile));
        return fail(open_error);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    // A folder gets the system's "is a directory" text; a pipe, device or other non-regular file
    // gets kImageNotAFile.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return fail(EISDIR);
        return std::unexpected(std::string(kImageNotAFile));
    }
    // One spare byte past the reported size lets the read notice the end at once.
    std::size_t capacity = 65536;
    // Example: a 1000-byte file gets 1001 bytes of room, the first read returns 1000 and the
    // second returns 0 with no resize. A reported size of 0 starts at 64 KiB and doubles whenever
    // full.
    if (info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
    std::vector<std::uint8_t> bytes(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n =
            retry_interrupted([&] { return ::read(fd, bytes.data() + size, bytes.size() - size); });
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(error);
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(size);
    return bytes;
}

/// Steps shared by every command that names a stored picture: the name check,
/// the folder, and the file itself, which must be there and be no link; its
/// resolved path must lie directly in the resolved pictures folder.
Result<std::filesystem::path> existing_picture(const std::filesystem::path& data_folder,
                                               std::string_view filename) {
    // Trimming, then refusing "/", NUL, "." and "..", keeps the name a single entry of the
    // pictures folder.
    auto name = sanitize_image_filename(filename);
    if (!name) return std::unexpected(name.error());
    auto folder = pasted_images_dir(data_folder);
    if (!folder) return std::unexpected(folder.error());
    auto file = *folder / *name;
    std::error_code error;
    // symlink_status does not follow a link, so a link at the name fails the
    // regular-file-or-folder test below instead of being judged by its target.
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return std::unexpected(std::string(kImageMissing));
    }
    // A folder passes here; read_picture_file later refuses it with the "is a directory" text.
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
        return std::unexpected(std::string(kImageNotAFile));  // a link, a pipe, a device
    }
    const auto resolved_folder = std::filesystem::canonical(*folder, error);
    if (error) return std::unexpected(std::string(kImageMissing));
    const auto resolved = std::filesystem::canonical(file, error);
    if (error) return std::unexpected(std::string(kImageMissing));
    // With both paths resolved, the file must sit directly in the folder; a path that leads
    // anywhere else is refused.
    if (resolved.parent_path() != resolved_folder) {
        return std::unexpected(std::string(kImageNotAFile));
    }
    return file;
}

}  // namespace

std::string extension_for_new_image(std::optional<std::string_view> extension) {
    // Example: " JPEG " becomes "jpg", "webp" stays, and "tiff" or no extension gives "png".
    const std::string wanted = extension ? ascii_lower(trim_white_space(*extension)) : "";
    if (wanted == "jpeg" || wanted == "jpg") return "jpg";
    if (wanted == "gif" || wanted == "bmp" || wanted == "webp") return wanted;
    return "png";
}

std::string media_type_for_image(std::string_view filename) {
    // The last dot counts, so "a.b.gif" is image/gif; a name with no dot or only a leading one,
    // such as ".png", defaults to image/png.
    const std::size_t point = filename.rfind('.');
    if (point == std::string_view::npos || point == 0) return "image/png";
    const std::string extension = ascii_lower(trim_white_space(filename.substr(point + 1)));
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "webp" || extension == "gif" || extension == "bmp")
        return "image/" + extension;
    return "image/png";
}

Result<std::string> sanitize_image_filename(std::string_view filename) {
    const std::string_view name = trim_white_space(filename);
    // Example: " a.png " is accepted as "a.png"; "x/a.png" and ".." are refused with
    // kInvalidImageName.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name == "." || name == "..") {
        return std::unexpected(std::string(kInvalidImageName));
    }
    return std::string(name);
}

std::string image_file_name(std::chrono::system_clock::time_point instant,
                            std::string_view extension) {
    using namespace std::chrono;
    const auto ns_total = time_point_cast<nanoseconds>(instant);
    // The day is counted from the system clock's epoch, so the stamp's date and time are UTC.
    const auto day = floor<days>(ns_total);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> time{ns_total - day};
    char buffer[64];
    // The pattern gives "img-", eight date digits, "-", six time digits, "-", nine digits of
    // nanoseconds and a dot: 30 characters for a four-digit year, well within the buffer. The
    // extension is appended afterwards.
    const int n = std::snprintf(
        buffer, sizeof buffer, "img-%04d%02u%02u-%02d%02d%02d-%09lld.",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
        static_cast<long long>(time.subseconds().count()));
    return std::string(buffer, static_cast<std::size_t>(n)) + std::string(extension);
}

Result<std::filesystem::path> pasted_images_dir(const std::filesystem::path& data_folder) {
    auto folder = data_folder / "images";
    // The pictures folder itself is made with a single mkdir; an existing entry of that name,
    // whatever it is, is left for the lstat check below.
    if (auto made = create_folders(data_folder); !made) return std::unexpected(made.error());
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected("cannot create folder " + folder.string() + ": " +
                               system_text(errno));
    }
    // The folder itself, not where a link in its place leads: pictures are
    // written and served only inside the data folder.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::unexpected("cannot create folder " + folder.string() + ": " +
                               system_text(errno));
    }
    if (S_ISLNK(info.st_mode)) return std::unexpected(pictures_folder_refused(folder, ELOOP));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(pictures_folder_refused(folder, ENOTDIR));
    return folder;
}

Result<std::string> save_pasted_image(const std::filesystem::path& data_folder,
                                      std::span<const std::uint8_t> bytes,
                                      std::optional<std::string_view> extension,
                                      const Clock& clock) {
    // An empty picture is refused before any folder is created.
    if (bytes.empty()) return std::unexpected(std::string(kEmptyImage));
    auto folder = pasted_images_dir(data_folder);
    if (!folder) return std::unexpected(folder.error());
    const std::string chosen = extension_for_new_image(extension);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Each attempt reads the clock anew, so a taken name is followed by a later stamp; an
        // empty clock falls back to the system clock.
        const auto now = clock ? clock() : std::chrono::system_clock::now();
        std::string name = image_file_name(now, chosen);
        auto written = write_new_file(*folder / name, bytes);
        if (!written) return std::unexpected(written.error());
        // The bare file name is returned, not the path; later commands take that name as their
        // filename.
        if (*written) return name;
    }
    return std::unexpected("cannot find a free picture name in " + folder->string());
}

Result<std::string> resolve_pasted_image(const std::filesystem::path& data_folder,
                                         std::string_view filename) {
    auto file = existing_picture(data_folder, filename);
    if (!file) return std::unexpected(file.error());
    auto bytes = read_picture_file(*file);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string media_type = media_type_for_image(file->filename().native());
    std::string address;
    // Room for "data:" (5), the media type, ";base64," (8) and the encoding: 10 bytes need (10 +
    // 2) / 3 * 4 = 16 characters, so the address is built without reallocating.
    address.reserve(5 + media_type.size() + 8 + (bytes->size() + 2) / 3 * 4);
    address += "data:";
    address += media_type;
    address += ";base64,";
    append_base64(address, *bytes);
    return address;
}

Result<std::string> resolve_pasted_image_path(const std::filesystem::path& data_folder,
                                              std::string_view filename) {
    auto file = existing_picture(data_folder, filename);
    if (!file) return std::unexpected(file.error());
    // Only the path is given back and the file is not opened; ill-formed UTF-8 in the path is
    // replaced.
    return to_valid_utf8(file->native());
}

Result<void> export_pasted_image(const std::filesystem::path& data_folder,
                                 std::string_view filename, std::string_view target_path) {
    auto file = existing_picture(data_folder, filename);
    if (!file) return std::unexpected(file.error());
    const std::string_view trimmed = trim_white_space(target_path);
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kInvalidSavePath));
    }
    const std::filesystem::path target{std::string(trimmed)};
    // The picture is read before any folder is created for the target, so an unreadable picture
    // creates nothing.
    auto bytes = read_picture_file(*file);
    if (!bytes) return std::unexpected(bytes.error());
    if (target.has_parent_path()) {
        if (auto made = create_folders(target.parent_path()); !made) {
            return std::unexpected(made.error());
        }
    }
    const auto fail = [&](int error) {
        return std::unexpected("cannot copy " + file->string() + " to " + target.string() + ": " +
                               system_text(error));
    };
    const int fd = retry_interrupted(
        [&] { return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); });
    if (fd < 0) return fail(errno);
    auto written = write_all(fd, *bytes);
    const int closed = ::close(fd);
    // A write error takes precedence over a close error.
    if (!written)
        return std::unexpected("cannot copy " + file->string() + " to " + target.string() + ": " +
                               written.error());
    if (closed != 0 && errno != EINTR) return fail(errno);
    return {};
}

}  // namespace quillmere::images
