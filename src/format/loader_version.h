// The loader's own version: a text in its read-only data, "Tarvex loader
// version " and the version of the build, so that the build that made an
// installer can be told from the installer itself. A version resource cannot
// be its home: the one an installer may carry describes the product it
// installs, not the loader.
#pragma once

#define TARVEX_LOADER_VERSION_MARK "Tarvex loader version "

// The most characters of a version read back; a version is letters, digits
// and ".+-~".
constexpr unsigned kMostLoaderVersionChars = 32;

// The loader's text (loader build only). Nothing reads it at run time: the
// link keeps it by name.
extern "C" const char loaderVersionText[];
