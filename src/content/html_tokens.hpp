// Reading a note's stored content natively: a small, forgiving HTML tokenizer.
//
// A note's content is an HTML fragment written by the editor, but the store may
// hold anything (plain text, foreign markup, broken markup). The tokenizer never
// fails: whatever does not form a tag is text, an unterminated tag at the end is
// dropped (as browsers drop it), character references are decoded, and the
// contents of script and style elements are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::content {

struct HtmlToken {
    enum class Kind { Text, StartTag, EndTag };
    Kind kind = Kind::Text;
    std::string text;  // Text: decoded characters; tags: the name in lower case
    std::vector<std::pair<std::string, std::string>>
        attributes;  // names lower case, values decoded
    bool self_closing = false;

    /// The first attribute of that (lower case) name, decoded.
    std::optional<std::string_view> attribute(std::string_view name) const;
};

/// Splits `html` into text runs and tags, in document order. Comments,
/// doctypes and processing instructions are left out.
std::vector<HtmlToken> tokenize_html(std::string_view html);

/// Decodes character references (&amp;, &#39;, &#x4E2D; and the common named
/// ones); an unknown or malformed reference stays as written.
std::string decode_entities(std::string_view text);

/// True when the content holds a tag anywhere: "<", an optional "/", an ASCII
/// letter, and a ">" somewhere after it. Otherwise it is plain text.
bool looks_like_html(std::string_view content);

}  // namespace quillmere::content
