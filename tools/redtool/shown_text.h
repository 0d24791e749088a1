// Text for a person's terminal: a file or member name never steers the
// terminal, and two different names never print the same.
//
// The one rule, for every name redtool prints (listings, messages, reports):
// a character that can be shown stands as itself in the locale's encoding; a
// backslash is written "\\"; a control character (C0, DEL, C1) and a
// character that the locale cannot hold are written "\xNN", one escape for
// each of the bytes it was made of (upper-case hex). An escape is the only
// way a backslash can appear, so the shown form reads back to one name.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// True for a character that moves or changes a terminal instead of showing:
// U+0000 to U+001F, U+007F and U+0080 to U+009F.
bool IsControlCharacter(char32_t c);

// Appends one character by the rule above: c is its code point (none: the
// bytes are no character), inLocale its bytes in the locale's encoding (none:
// the locale cannot hold it), original the bytes it was made of.
void AppendShownCharacter(std::string& out, std::optional<char32_t> c,
                          std::optional<std::string_view> inLocale, std::string_view original);

// Text in the locale's encoding (a path, a name typed or found on the disk)
// as the rule shows it; bytes that are no character of the locale are escaped.
std::string ShownText(std::string_view text);

// True when every byte is printable ASCII other than the backslash: such
// text is shown as it stands.
bool IsPlainAscii(std::string_view text);

// The character's bytes in the locale's encoding; none when it has no place there.
std::optional<std::string> InLocale(char32_t c);

// Splits text in the locale's encoding into its characters, each handed over
// with its bytes and its code point (none: a byte that starts no character
// of the locale, handed over alone).
void ForEachLocaleCharacter(std::string_view text,
                            const std::function<void(std::string_view, std::optional<char32_t>)>& take);
