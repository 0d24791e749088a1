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

