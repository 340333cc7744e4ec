/*
 * Builds a one-line excerpt of stored content: HTML is walked token by token and only its decoded
 * text is kept, while plain text is taken whole. Every run of white space becomes one space and
 * the ends are trimmed. The result is then cut after a count of code points.
 */
#include "content/excerpt.hpp"

#include "content/html_tokens.hpp"

namespace quillmere::content {
namespace {

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Appends `text` with every run of ASCII white space made one space.
void append_collapsed(std::string& out, std::string_view text) {
    for (char c : text) {
        if (is_space(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string excerpt(std::string_view content, std::size_t max_characters) {
    std::string text;
    if (looks_like_html(content)) {
        for (const HtmlToken& token : tokenize_html(content)) {
            if (token.kind == HtmlToken::Kind::Text) {
                append_collapsed(text, token.text);
            } else if (token.text == "p" || token.text == "br" || token.text == "div" ||
                       token.text == "li") {
                // Start and end tags of these four names both add a separator, so
                // "<p>a</p><p>b</p>" reads "a b"; collapsing keeps it to one space at most.
                append_collapsed(text, " ");
            }
        }
    } else {
        append_collapsed(text, content);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);

    // Count code points: a byte that is not a UTF-8 continuation starts one.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // Reached at the first code point past the limit: with a limit of 3, "abcd" is cut at byte
        // 3 to "abc…", and a limit of 0 turns any nonempty text into "…" alone.
        if (characters == max_characters) {
            text.resize(at);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text + "…";
        }
        ++characters;
    }
    return text;
}

}  // namespace quillmere::content
