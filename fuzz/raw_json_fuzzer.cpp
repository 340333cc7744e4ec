// libFuzzer target: the bridge's raw JSON scanner (core/raw_json), which
// reads argument texts without the JSON library and so must agree with it.
//
// Checked on every input, besides crashes and sanitizer reports:
//   - for_each_member on a text that the JSON library reads as an object
//     visits exactly that object's members, in order, each value's raw text
//     reading as the library's value for it;
//   - scan_byte_array answers bytes only for a text that the library reads as
//     an array of those very numbers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/raw_json.hpp"

namespace {

using nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& what, std::string_view input) {
    std::fprintf(stderr, "raw_json_fuzzer: %s\ninput: %.*s\n", what.c_str(),
                 static_cast<int>(input.size()), input.data());
    std::abort();
}

void check_members(std::string_view text) {
    std::vector<std::pair<std::string, std::string_view>> members;
    const bool shaped = quillmere::wire::for_each_member(
        text, [&](const std::string& key, std::string_view value) {
            members.emplace_back(key, value);
            return true;
        });

    // Keys seen twice are kept once by the library; compare only texts whose
    // keys are distinct.
    // The library also skips a byte order mark, which no caller sends, and
    // takes a NUL byte for the end of the text; the scanner refuses both.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return;
    const auto whole = ordered_json::parse(text, nullptr, false);
    if (whole.is_discarded() || !whole.is_object()) return;
    if (!shaped) fail("a JSON object was not read as one", text);
    if (members.size() != whole.size()) {
        bool repeated = false;
        for (std::size_t i = 0; i < members.size() && !repeated; ++i) {
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                if (members[i].first == members[j].first) repeated = true;
            }
        }
        if (!repeated) fail("members were lost or invented", text);
        return;
    }
    std::size_t index = 0;
    for (const auto& [key, value] : whole.items()) {
        const auto& [seen_key, seen_value] = members[index++];
        if (seen_key != key) fail("member key \"" + seen_key + "\" should be \"" + key + "\"", text);
        const auto read = ordered_json::parse(seen_value, nullptr, false);
        if (read.is_discarded() || read != value) {
            fail("the raw text of member \"" + key + "\" is not its value", text);
        }
    }
}

void check_bytes(std::string_view text) {
    const auto bytes = quillmere::wire::scan_byte_array(text);
    if (!bytes) return;
    const auto whole = nlohmann::json::parse(text, nullptr, false);
    if (whole.is_discarded() || !whole.is_array()) fail("bytes read from a text that is no array", text);
    if (whole.size() != bytes->size()) fail("byte count differs from the array's", text);
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        const auto& element = whole[i];
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() != (*bytes)[i]) {
            fail("byte " + std::to_string(i) + " differs from the array's element", text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_members(text);
    check_bytes(text);
    // A whole bridge message: its args member is what reaches the scanner.
    quillmere::wire::for_each_member(text, [](const std::string& key, std::string_view value) {
        if (key == "bytes" || key == "args") check_bytes(value);
        return true;
    });
    return 0;
}
