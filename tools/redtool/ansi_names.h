// Member names are 8-bit text in Windows' ANSI code page, Windows-1252 (the
// loader compares and creates them as they stand); the packer's own names are
// in its locale's character set.
#pragma once
#include <optional>
#include <string>

// The name in Windows-1252; nullopt when a character of it has no place there
// or the name is not valid text of the locale.
std::optional<std::string> LocaleToAnsi(const std::string& name);

// The name in the locale's character set, for showing it; a byte that cannot
// be shown there becomes "\xNN".
std::string AnsiToLocale(const std::string& name);
