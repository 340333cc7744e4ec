/*
 * Converts note HTML between the local form and the portable form used in the sync folder, and
 * rebuilds imported HTML from a fixed set of tags and attributes. rewrite_attributes is the shared
 * scanner: it walks the markup tag by tag, hands each attribute's lower-cased tag, name and
 * decoded value to a callback, and copies everything the callback declines byte for byte.
 * to_portable and to_local are two such callbacks, mapping note links and picture names through
 * lookups the caller supplies. clean_imported_content does not use the scanner; it goes through
 * the HTML tokenizer and writes fresh markup with the escaping helpers below.
 */
#include "sync/portable.hpp"

#include <array>
#include <cctype>

#include "content/html_tokens.hpp"
#include "content/note_links.hpp"
#include "sync/merge.hpp"

namespace quillmere::sync {
namespace {

// Casts each byte to unsigned char so bytes above 127 never reach tolower as negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Escaped the way the pages' serialiser writes innerHTML, so content that
// went through here compares equal to what the editor writes.
std::string escape_serialised(std::string_view text, bool attribute) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The two-byte UTF-8 form of the no-break space (C2 A0) becomes &nbsp; in both modes, and
        // the index skips its second byte.
        if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            ++i;
            continue;
        }
        // In attribute mode only & and the double quote are escaped, since values are always
        // written inside double quotes; in text mode &, < and > are escaped and quotes stay.
        // Example: a"<b gives a&quot;<b as an attribute and a"&lt;b as text.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            case '<':
                out += attribute ? "<" : "&lt;";
                break;
            case '>':
                out += attribute ? ">" : "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string escape_attribute(std::string_view text) { return escape_serialised(text, true); }
std::string escape_text(std::string_view text) { return escape_serialised(text, false); }

// The five HTML whitespace characters; a vertical tab is not one of them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Returns -1 for anything that is not a hex digit, which decode_uri_component treats as malformed
// input.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Any % not followed by two hex digits makes the whole decode fail instead of passing through, and
// decoded bytes are not checked for valid UTF-8. Example: "a%2Fb" gives "a/b", while "a%2" and
// "a%zz" give nullopt.
std::optional<std::string> decode_uri_component(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must lie inside text: for "%41" i is 0 and the size 3, so 2 < 3 passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The picture's name as the editor reads it: data-image-name, then the
// picture scheme of src.
std::optional<std::string> image_name_from_src(std::string_view src) {
    while (!src.empty() && is_space(src.front())) src.remove_prefix(1);
    while (!src.empty() && is_space(src.back())) src.remove_suffix(1);
    // Only a src in the picture scheme names a picture; the scheme is matched case-sensitively
    // after the trim.
    if (!src.starts_with(kImageScheme)) return std::nullopt;
    const std::string_view rest = src.substr(kImageScheme.size());
    auto decoded = decode_uri_component(rest);
    // A failed percent-decode is not fatal: the raw remainder after the scheme is used as the
    // name.
    return decoded ? *decoded : std::string(rest);
}

bool allowed_href(std::string_view href) {
    std::string h = lower(href.substr(0, 32));
    while (!h.empty() && is_space(h.front())) h.erase(h.begin());
    return h.starts_with("http://") || h.starts_with("https://") || h.starts_with("mailto:") ||
           h.starts_with("quillmere-file://") || h.starts_with("quillmere-note://") ||
           h.starts_with("#");
}

}  // namespace

// Keeps the same unreserved set as encodeURIComponent and writes every other byte as %XX in
// upper-case hex, one escape per UTF-8 byte. Example: "sha256:a b" becomes "sha256%3Aa%20b".
std::string encode_uri_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' ||
            c == '*' || c == '\'' || c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

std::string rewrite_attributes(std::string_view content,
                               const std::function<std::optional<std::string>(
                                   std::string_view, std::string_view, std::string_view)>& change) {
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        const std::size_t open = content.find('<', i);
        // A '<' not followed by a letter (an end tag, a comment, a stray less-than) is not a tag
        // start here: the text through that '<' is copied and scanning resumes after it, so end
        // tags pass through untouched.
        if (open == std::string_view::npos || open + 1 >= content.size() ||
            !std::isalpha(static_cast<unsigned char>(content[open + 1]))) {
            const std::size_t stop = open == std::string_view::npos ? content.size() : open + 1;
            out.append(content.substr(i, stop - i));
            i = stop;
            continue;
        }
        out.append(content.substr(i, open - i));
        std::size_t p = open + 1;
        const std::size_t name_start = p;
        while (p < content.size() && std::isalnum(static_cast<unsigned char>(content[p]))) ++p;
        // The tag name is lowered for the callback, but the copy written out keeps its original
        // case.
        const std::string tag = lower(content.substr(name_start, p - name_start));
        out.append(content.substr(open, p - open));
        // Attributes up to '>'.
        while (p < content.size() && content[p] != '>') {
            // Spaces and slashes between attributes, as in a self-closing <br/>, are copied as
            // they are.
            if (is_space(content[p]) || content[p] == '/') {
                out += content[p++];
                continue;
            }
            const std::size_t attr_start = p;
            while (p < content.size() && !is_space(content[p]) && content[p] != '=' &&
                   content[p] != '>' && content[p] != '/') {
                ++p;
            }
            const std::string attr = lower(content.substr(attr_start, p - attr_start));
            out.append(content.substr(attr_start, p - attr_start));
            std::size_t q = p;
            while (q < content.size() && is_space(content[q])) ++q;
            // An attribute without '=' has no value and is never offered to the callback; p stays
            // at the end of its name, so the spaces after it are copied on the next round.
            if (q >= content.size() || content[q] != '=') continue;
            ++q;
            while (q < content.size() && is_space(content[q])) ++q;
            std::size_t value_start = q, value_end = q, after = q;
            // A quoted value runs to the matching quote, or to the end of the content if it never
            // closes; an unquoted one stops at whitespace or '>'.
            if (q < content.size() && (content[q] == '"' || content[q] == '\'')) {
                const char quote = content[q];
                const std::size_t close = content.find(quote, q + 1);
                value_start = q + 1;
                value_end = close == std::string_view::npos ? content.size() : close;
                after = close == std::string_view::npos ? content.size() : close + 1;
            } else {
                while (q < content.size() && !is_space(content[q]) && content[q] != '>') ++q;
                value_end = after = q;
            }
            const std::string value =
                content::decode_entities(content.substr(value_start, value_end - value_start));
            // A replaced value is always written as ="..." in double quotes, dropping the spaces
            // around '=' and the original quote; an unchanged one copies p..after verbatim.
            // Example: <A HREF = 'x'> with href changed to y becomes <A HREF="y">.
            if (auto changed = change(tag, attr, value)) {
                out += "=\"" + escape_attribute(*changed) + "\"";
            } else {
                out.append(content.substr(p, after - p));
            }
            p = after;
        }
        // Copies the closing '>' when there is one; an unterminated tag simply ends at the end of
        // the content.
        if (p < content.size()) out += content[p++];
        i = p;
    }
    return out;
}

std::string to_portable(
    std::string_view content, const std::function<std::optional<std::string>(std::int64_t)>& uid_of,
    const std::function<std::optional<std::string>(std::string_view)>& picture_of) {
    return rewrite_attributes(
        content,
        [&](std::string_view tag, std::string_view attr,
            std::string_view value) -> std::optional<std::string> {
            if (tag == "a" && attr == "href") {
                // A link already in portable form is left alone, so a second pass leaves such
                // links unchanged.
                if (value.starts_with(kPortableNotePrefix)) return std::nullopt;
                auto id = content::note_id_from_href(value);
                // Hrefs that are not note links, and note ids with no uid yet, stay as written.
                if (!id) return std::nullopt;
                auto uid = uid_of(*id);
                if (!uid) return std::nullopt;
                return portable_note_href(*uid);
            }
            // data-image-name carries the bare local name, so the prefix is added here; for src
            // the prefixed name is instead percent-encoded inside the picture scheme.
            if (tag == "img" && attr == "data-image-name") {
                auto portable = picture_of(value);
                if (!portable) return std::nullopt;
                return std::string(kPortablePicturePrefix) + *portable;
            }
            if (tag == "img" && attr == "src") {
                auto name = image_name_from_src(value);
                if (!name) return std::nullopt;
                auto portable = picture_of(*name);
                if (!portable) return std::nullopt;
                // Example: a portable name abc.png yields the picture scheme followed by
                // sha256%3Aabc.png, since ':' is outside the unreserved set.
                return std::string(kImageScheme) +
                       encode_uri_component(std::string(kPortablePicturePrefix) + *portable);
            }
            return std::nullopt;
        });
}

std::string to_local(
    std::string_view content,
    const std::function<std::optional<std::int64_t>(std::string_view)>& id_of,
    const std::function<std::optional<std::string>(std::string_view)>& picture_of) {
    return rewrite_attributes(
        content,
        [&](std::string_view tag, std::string_view attr,
            std::string_view value) -> std::optional<std::string> {
            if (tag == "a" && attr == "href") {
                // Leading spaces before the portable prefix are tolerated; everything after the
                // prefix is passed to id_of as the uid.
                std::string_view href = value;
                while (!href.empty() && is_space(href.front())) href.remove_prefix(1);
                if (!href.starts_with(kPortableNotePrefix)) return std::nullopt;
                auto id = id_of(href.substr(kPortableNotePrefix.size()));
                if (!id) return std::nullopt;
                // Rebuilt as the local note scheme followed by the id in decimal.
                return std::string(content::kNoteScheme) + std::to_string(*id);
            }
            if (tag == "img" && attr == "data-image-name") {
                // Only names carrying the sha256: prefix are portable; picture_of gets the name
                // without it, and its answer replaces the whole value.
                if (!value.starts_with(kPortablePicturePrefix)) return std::nullopt;
                auto name = picture_of(value.substr(kPortablePicturePrefix.size()));
                if (!name) return std::nullopt;
                return *name;
            }
            if (tag == "img" && attr == "src") {
                auto name = image_name_from_src(value);
                // The src name is percent-decoded before the prefix test, because to_portable
                // wrote the prefix encoded.
                if (!name || !name->starts_with(kPortablePicturePrefix)) return std::nullopt;
                auto local =
                    picture_of(std::string_view(*name).substr(kPortablePicturePrefix.size()));
                if (!local) return std::nullopt;
                return std::string(kImageScheme) + encode_uri_component(*local);
            }
            return std::nullopt;
        });
}

std::string clean_imported_content(std::string_view content) {
    // Content the HTML check does not accept comes back unchanged, with no escaping at all.
    if (!content::looks_like_html(content)) return std::string(content);
    // Elements outside this list lose their tags; among the kept ones only a and img keep any
    // attributes.
    static constexpr std::array<std::string_view, 27> kKept = {
        "p",  "a",  "img", "br", "div",    "ol", "ul",   "li",         "strong",
        "b",  "em", "i",   "s",  "strike", "u",  "mark", "code",       "span",
        "h1", "h2", "h3",  "h4", "h5",     "h6", "pre",  "blockquote", "hr"};
    const auto kept = [](std::string_view name) {
        for (auto k : kKept) {
            if (k == name) return true;
        }
        return false;
    };
    const auto attribute_kept = [](std::string_view tag, std::string_view name,
                                   std::string_view value) {
        // A link's href survives only with a scheme allowed_href accepts; its other attributes are
        // kept by name alone.
        if (tag == "a") {
            if (name == "href") return allowed_href(value);
            return name == "class" || name == "data-link-kind" || name == "target" ||
                   name == "rel" || name == "title";
        }
        if (tag == "img") {
            // An img src survives only in the picture scheme or as a data:image/ URL, both
            // compared case-sensitively.
            if (name == "src")
                return std::string_view(value).starts_with(kImageScheme) ||
                       value.starts_with("data:image/");
            return name == "class" || name == "alt" || name == "data-image-name" ||
                   name == "title" || name == "width" || name == "height";
        }
        return false;
    };
    std::string out;
    // Text tokens are always written, so dropping an element's tags still keeps the text tokens
    // between them; kept attributes are rewritten in double quotes in the tokenizer's order.
    for (const auto& token : content::tokenize_html(content)) {
        switch (token.kind) {
            case content::HtmlToken::Kind::Text:
                out += escape_text(token.text);
                break;
            case content::HtmlToken::Kind::StartTag:
                if (!kept(token.text)) break;
                out += '<' + token.text;
                for (const auto& [name, value] : token.attributes) {
                    if (attribute_kept(token.text, name, value))
                        out += ' ' + name + "=\"" + escape_attribute(value) + '"';
                }
                out += '>';
                break;
            case content::HtmlToken::Kind::EndTag:
                // End tags of the void elements img, br and hr are dropped, since their start tags
                // need none.
                if (kept(token.text) && token.text != "img" && token.text != "br" &&
                    token.text != "hr") {
                    out += "</" + token.text + '>';
                }
                break;
        }
    }
    return out;
}

}  // namespace quillmere::sync
