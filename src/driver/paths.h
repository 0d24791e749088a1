// Path texts of the driver, kept free of window and process calls so that the
// host can test them: the path splitter and the executable's directory. The
// test that a member name is a plain file name is library/plain_name.h.
#pragma once
#include <cstdint>

// Splits a path of up to 259 characters as the platform's path splitter does.
// drive (2 characters) receives the drive letter alone, or an empty text;
// directory (260 characters) receives the directory with a leading and a
// trailing separator, or an empty text when the path has none. Either place
// may be null.
void SplitPath(const char* path, char* drive, char* directory);

// The directory of the module path ownPath into exeDir (260 characters):
// drive letter, colon, directory, backslash. A path without a drive letter
// (\\server\share\...) gives its directory ending in a backslash. false when
// the text would not fit.
bool ComposeExeDir(const char* ownPath, char* exeDir);
