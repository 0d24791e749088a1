// The fuzz input as a file that redtool's readers can open by name: one
// memory file per process, refilled for each input, named through /proc so
// that no disk file is written per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The path of a file holding exactly data[0..size), or "" when it cannot be
// written (the input is then skipped).
std::string InputAsFile(const uint8_t* data, size_t size);
