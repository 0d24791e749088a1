// The arguments of a program's command line: what follows the program's own
// name and the blanks and control characters after it.
#pragma once

// A name in double quotes ends at the closing quote (or at the end of the
// line when there is none); a name without quotes ends at the first blank or
// control character. Bytes are compared unsigned, so characters of the ANSI
// code page from 0x80 up are ordinary characters. The arguments are returned
// as they stand, quotes and all; a null line gives an empty text.
const char* CommandLineArguments(const char* commandLine);
