// Reading the loader's version text (loader_version.h) back from a loader or
// an installer (host only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The version after the first mark in bytes that is followed by a version
// and its NUL; empty when there is none (a loader built before the text).
std::string FindLoaderVersion(const uint8_t* bytes, size_t size);
