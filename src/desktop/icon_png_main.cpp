// quillmere-icon-png SIZE FILE
//
// Writes the application icon, drawn at SIZE x SIZE pixels, to FILE as a PNG
// (8-bit RGBA). The build makes the installed icon files with it, so they are
// the same picture as the one the program draws for its windows and tray.
// Exit 0 on success, 1 when the file cannot be written, 2 on a usage error.
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_icon.hpp"

namespace {

constexpr std::uint32_t k_largest_size = 1024;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

/// Appends one PNG chunk: length, type, data, and the CRC over type and data.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crc_start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + crc_start, static_cast<uInt>(out.size() - crc_start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

/// The PNG file of a square straight-RGBA picture; empty when compression fails.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba, std::uint32_t size) {
    // Each row is stored with the "Sub" filter (each byte minus the one four
    // bytes to its left): the icon's flat areas then compress to almost nothing.
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    std::vector<std::uint8_t> filtered;
    filtered.reserve((stride + 1) * size);
    for (std::uint32_t y = 0; y < size; ++y) {
        const std::uint8_t* row = rgba.data() + y * stride;
        filtered.push_back(1);
        for (std::size_t i = 0; i < stride; ++i) {
            filtered.push_back(static_cast<std::uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0)));
        }
    }
    uLongf compressed_size = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> compressed(compressed_size);
    if (compress2(compressed.data(), &compressed_size, filtered.data(),
                  static_cast<uLong>(filtered.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    compressed.resize(compressed_size);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, size);
    put_u32(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", compressed);
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmere-icon-png SIZE FILE\n");
        return 2;
    }
    const std::string_view size_text = argv[1];
    std::uint32_t size = 0;
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (error != std::errc() || end != size_text.data() + size_text.size() || size == 0 ||
        size > k_largest_size) {
        std::fprintf(stderr,
                     "quillmere-icon-png: SIZE must be a whole number from 1 to %u, not \"%s\"\n",
                     k_largest_size, argv[1]);
        return 2;
    }

    const std::vector<std::uint8_t> png = encode_png(quillmere::desktop::draw_app_icon(size), size);
    if (png.empty()) {
        std::fprintf(stderr, "quillmere-icon-png: cannot compress the picture\n");
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "quillmere-icon-png: cannot write %s: %s\n", argv[2],
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
