// Texts composed into fixed fields. Paths live in 260-character fields and the
// engine command line in 1300; a text that would not fit is refused by the
// caller rather than cut, since a cut path names another file.
#pragma once
#include <cstdint>
#include <initializer_list>

// Joins the pieces into dest when they fit in capacity characters (terminator
// included) and returns true; otherwise leaves dest holding as much as fits
// and returns false. Null pieces add nothing.
bool JoinTexts(char* dest, uint32_t capacity, std::initializer_list<const char*> pieces);

// The path of file name in directory (which ends in a backslash) into dest
// (260 characters). One that does not fit ends the run: "The path of file
// "name" in the <place> "directory" is too long.", then advice. place says
// which directory it is ("TEMP directory", "directory").
void ComposePathIn(char* dest, const char* directory, const char* name, const char* place,
                   const char* advice = "");

// The place name of TEMP, held once for every caller.
inline constexpr char kTempDirectoryPlace[] = "TEMP directory";

