// A note's stored content as Markdown: a pure conversion over the content
// format, whatever the store holds (the editor's paragraphs and pictures,
// plain text, foreign or broken markup).
//
// Paragraphs become Markdown paragraphs, line breaks hard line breaks. Links of
// kind "note" become relative links to the other note's file, web links
// (http, https, mailto, tel) `[text](url)`, file links `file://` addresses;
// a link of any other scheme (javascript:, data:, ...) keeps only its text.
// Pictures become `![](images/<name>)`, each its own paragraph. An empty
// paragraph becomes one holding "&nbsp;". Text is escaped so that it reads
// back as the same text, never as markup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::exporting {

/// Where the links of one note point in the export; the conversion encodes
/// the answers as link destinations itself.
struct MarkdownTargets {
    /// The path, relative to the note's own file, of the note `id`'s file; none
    /// when that note is not exported (a link to it then keeps only its text).
    std::function<std::optional<std::string>(std::int64_t id)> note_file;
    /// The relative path of the copy of the picture named `name` (a bare file
    /// name from the content, never checked by the conversion); none when it
    /// has no copy (the picture then reads "[图片]").
    std::function<std::optional<std::string>(const std::string& name)> image_file;
};

/// Text escaped for a Markdown paragraph: \ ` * _ [ ] < ~ get a backslash, "&"
/// one when it would start a character reference; line breaks, tabs and other
/// control characters become spaces. Line starts are handled by the caller.
std::string escape_markdown_text(std::string_view text);

/// A URL as a Markdown link destination that CommonMark readers give back as
/// the same address: the characters that could end the destination or start
/// other markup get a backslash, control characters are percent-encoded, a
/// character reference ("&amp;") is broken by percent-encoding the letter or
/// digit after "&" or "&#" (an equivalent address), and an address with
/// spaces is put in angle brackets.
std::string encode_link_destination(std::string_view url);

/// A relative path as a link destination: every byte but the unreserved ASCII
/// characters, "/" and the bytes of non-ASCII characters percent-encoded, so
/// that "a b (1).md" becomes "a%20b%20%281%29.md".
std::string encode_relative_path(std::string_view path);

/// The content's body as Markdown: blocks separated by one empty line, ending
/// with a line feed; empty when the note has no text and no picture.
std::string content_to_markdown(std::string_view content, const MarkdownTargets& targets);

/// `text` as a YAML double-quoted scalar: quotes, backslashes, control and
/// line-separator characters escaped, ill-formed UTF-8 replaced by U+FFFD.
std::string yaml_quoted(std::string_view text);

/// The front matter that opens a note's file: "---", title, created and
/// updated (each quoted), "---".
std::string front_matter(std::string_view title, std::string_view created,
                         std::string_view updated);

/// A whole note's file: "# <title>" when the title is not blank, then the body.
std::string note_to_markdown(std::string_view title, std::string_view content,
                             const MarkdownTargets& targets);

}  // namespace quillmere::exporting
