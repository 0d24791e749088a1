// The expected member count: a text of ten characters and a NUL in the
// loader's initialised data, "0123456789" as built, which means that no count
// is given. The packaging step writes the number of members over it as ten
// decimal digits; the loader reads whatever stands there the C way (white
// space, an optional sign, digits up to the first other character), so that
// "+000000002" and " 000000002" are 2 as much as "0000000002" is.
#pragma once
#include <cstdint>

constexpr unsigned kCountTextChars = 10;
constexpr unsigned kCountTextBytes = kCountTextChars + 1;  // with its NUL
constexpr char kCountTextAsBuilt[kCountTextBytes] = "0123456789";
// What the text as built converts to: no count.
constexpr int32_t kNoMemberCount = 123456789;

// The loader's reading of a count text of kCountTextBytes characters (it
// stops at the first NUL): the ordinary decimal conversion of a 32-bit
// strtol, a value beyond 32 bits held at the limit of its sign. Reads through
// a volatile pointer, so that the loader's own text, written over after the
// build, is never replaced by the value it was built with.
int32_t ConvertCountText(const volatile char* text);

// Whether the conversion of text meets a digit at all (after the white space
// and the sign): false for a text that holds no number, which converts to 0.
bool CountTextHoldsNumber(const volatile char* text);

// The text the packaging step writes for count members: ten decimal digits,
// padded with zeros in front, no NUL.
void WriteCountText(uint32_t count, char text[kCountTextChars]);

// The loader's own count text, in its initialised data, and its value as the
// loader keeps it (kNoMemberCount: none given).
extern char expectedCountText[kCountTextBytes];
int32_t ExpectedMemberCount();
