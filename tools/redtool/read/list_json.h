// redtool list --json: the listing as one JSON document, for scripts.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "redtool/read/loader_identity.h"
#include "redtool/read/read_options.h"
#include "redtool/read/run_tally.h"

// The container (installer or .RED library), where the library starts, the
// member count text and what the loader makes of it, the Authenticode
// signature if one follows, and every member: place, name (as Unicode, with
// its bytes in hex when they are not plain ASCII), role, method, sizes, date,
// offsets, record check value and, when asked, checksums. The document is
// written as it is made. A damaged file gives its whole members and an error
// entry, and its message goes to standard error. A file that holds no
// library or cannot be read gives an object of its name and an error entry
// (kind "no library" or "unreadable", and the message). compact: the object
// on one line, as JSON Lines has it.
FileOutcome ListFileJson(const std::string& file, const ListOptions& options, std::FILE* out,
                         bool compact);

// Which loader build made an installer, as list --json and scan --json give
// it (null for none).
nlohmann::ordered_json LoaderIdentityJson(const std::optional<LoaderIdentity>& loader);

// An object as one line of JSON Lines, escaped as list --json escapes.
void WriteJsonLine(const nlohmann::ordered_json& value, std::FILE* out);
