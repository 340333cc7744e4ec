/*
 * Reads note links out of a note's content the way the page's script reads them. trim_start skips
 * ASCII and Unicode white space. note_id_from_href uses it to check the scheme prefix and then
 * reads a parseInt-style integer. linked_note_ids tokenizes the HTML and passes each qualifying
 * `a` start tag's href to note_id_from_href. links_to_note compares whole ids against that list.
 */
#include "content/note_links.hpp"

#include <algorithm>
#include <limits>

#include "content/html_tokens.hpp"

namespace quillmere::content {
namespace {

// The white space JavaScript's trim() and parseInt() skip besides the ASCII
// ones, in UTF-8: the no-break space, the other Unicode space separators, the
// line and paragraph separators and the byte order mark.
constexpr std::string_view kJsSpaces[] = {
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
    "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF",
};

// `width` is written only when the answer is true, and then holds the byte length of the matched
// space (1 for ASCII, 2 or 3 for the UTF-8 forms).
bool starts_with_js_space(std::string_view text, std::size_t& width) {
    if (text.empty()) return false;
    const char c = text.front();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        width = 1;
        return true;
    }
    for (std::string_view space : kJsSpaces) {
        if (text.starts_with(space)) {
            width = space.size();
            return true;
        }
    }
    return false;
}

std::string_view trim_start(std::string_view text) {
    std::size_t width = 0;
    while (starts_with_js_space(text, width)) text.remove_prefix(width);
    return text;
}

}  // namespace

std::optional<std::int64_t> note_id_from_href(std::string_view href) {
    std::string_view rest = trim_start(href);
    if (!rest.starts_with(kNoteScheme)) return std::nullopt;
    rest = trim_start(rest.substr(kNoteScheme.size()));
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    std::size_t digits = 0;
    bool too_large = false;
    // Every leading digit is consumed even after overflow, so digits counts the whole run and
    // too_large stays set.
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        const int digit = rest[digits] - '0';
        // This rejects a step that would pass kMax: with value 922337203685477580, digit 7 still
        // fits (the result is exactly kMax), but digit 8 does not, because (kMax - 8) / 10 is
        // 922337203685477579.
        if (value > (kMax - digit) / 10)
            too_large = true;
        else
            value = value * 10 + digit;
        ++digits;
    }
    // "-5", "+0" and "0" all give nothing; "+7" gives 7.
    if (digits == 0 || negative || too_large || value <= 0) return std::nullopt;
    return value;
}

std::vector<std::int64_t> linked_note_ids(std::string_view content) {
    std::vector<std::int64_t> ids;
    // Cheap refusal first: most notes hold no note link at all.
    if (content.find(kNoteScheme) == std::string_view::npos || !looks_like_html(content)) {
        return ids;
    }
    for (const HtmlToken& token : tokenize_html(content)) {
        // Only start tags count, so an `a` that appears only as an end tag or as text is never
        // read.
        if (token.kind != HtmlToken::Kind::StartTag || token.text != "a") continue;
        const auto kind = token.attribute("data-link-kind");
        const auto href = token.attribute("href");
        if (!kind || *kind != "note" || !href) continue;
        if (auto id = note_id_from_href(*href)) ids.push_back(*id);
    }
    return ids;
}

// The content is tokenized again on every call, and no list is kept between calls.
bool links_to_note(std::string_view content, std::int64_t id) {
    const auto ids = linked_note_ids(content);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace quillmere::content
