// Pasted pictures: one file each in the folder "images" of the data folder,
// which every call is handed.
// The note content names a picture by its bare file name only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::images {

template <typename T>
using Result = std::expected<T, std::string>;

inline constexpr std::string_view kEmptyImage = "图片数据为空";
inline constexpr std::string_view kInvalidImageName = "图片标记无效";
inline constexpr std::string_view kImageMissing = "图片文件不存在";
inline constexpr std::string_view kImageNotAFile = "图片文件无效：不是图片文件夹中的普通文件";
/// The folder "images" must be a real folder directly in the data folder.
inline constexpr std::string_view kPicturesFolderIsLink =
    "图片文件夹 images 是一个链接，程序不会通过它写入或读取图片";
inline constexpr std::string_view kPicturesFolderNotAFolder = "图片文件夹 images 不是文件夹";
inline constexpr std::string_view kInvalidSavePath = "保存路径无效";
inline constexpr std::string_view kUnchosenSavePath = "只能保存到在本程序的保存对话框中选择的位置";

using Clock = std::function<std::chrono::system_clock::time_point()>;

/// The extension a new picture gets from the optional argument (trimmed,
/// A-Z lowered): "jpg" for jpeg/jpg, "gif", "bmp", "webp"; "png" otherwise.
std::string extension_for_new_image(std::optional<std::string_view> extension);

/// The media type of a stored picture from its name's extension: image/jpeg,
/// image/webp, image/gif, image/bmp, else image/png. A name that only begins
/// with its point (".jpg") has no extension.
std::string media_type_for_image(std::string_view filename);

/// Accepts a picture reference from a page only when, trimmed of white space,
/// it is exactly one path component: not empty, no "/" or NUL, not "." or "..". The
/// trimmed name is the answer; anything else is kInvalidImageName.
Result<std::string> sanitize_image_filename(std::string_view filename);

/// "img-YYYYMMDD-HHMMSS-NNNNNNNNN.<extension>" for the UTC instant.
std::string image_file_name(std::chrono::system_clock::time_point instant,
                            std::string_view extension);

/// The folder "images" in `data_folder`, created with its parents on every call.
/// A link in its place (even to a folder) is refused with kPicturesFolderIsLink
/// and the path, anything else that is no folder with kPicturesFolderNotAFolder.
Result<std::filesystem::path> pasted_images_dir(const std::filesystem::path& data_folder);

/// Writes the bytes as a new picture file and answers its file name. The file
/// is created exclusively: a name that is taken is never overwritten; a fresh
/// stamp is taken instead. Empty bytes answer kEmptyImage before anything else.
Result<std::string> save_pasted_image(const std::filesystem::path& data_folder,
                                      std::span<const std::uint8_t> bytes,
                                      std::optional<std::string_view> extension,
                                      const Clock& clock = {});

// The commands below that name a stored picture refuse a link or anything but
// a regular file directly in the pictures folder (kImageNotAFile).

/// The stored picture as "data:<media type>;base64,<bytes>".
Result<std::string> resolve_pasted_image(const std::filesystem::path& data_folder,
                                         std::string_view filename);

/// The stored picture's full path as text (ill-formed UTF-8 replaced by U+FFFD).
Result<std::string> resolve_pasted_image_path(const std::filesystem::path& data_folder,
                                              std::string_view filename);

/// Copies the stored picture to `target_path` (trimmed; kInvalidSavePath when
/// empty), creating its missing folders and replacing a file that is there.
Result<void> export_pasted_image(const std::filesystem::path& data_folder,
                                 std::string_view filename, std::string_view target_path);

}  // namespace quillmere::images
