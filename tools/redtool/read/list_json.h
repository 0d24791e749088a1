// redtool list --json: the listing as one JSON document, for scripts.
#pragma once
#include <cstdio>
#include <string>

// The container (installer or .RED library), where the library starts, the
// member count text and what the loader makes of it, the Authenticode
// signature if one follows, and every member: place, name, role, method,
// sizes, date, offsets and record check value. Throws RedtoolError as list does.
void ListLibraryJson(const std::string& file, std::FILE* out);
