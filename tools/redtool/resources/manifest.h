// The application manifest (RT_MANIFEST, id 1) that Windows Vista and later
// read before a program starts: here it says only which rights the
// installer asks for. It names no supported systems: such entries change
// what Windows reports to the program (its version among them).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint16_t kManifestId = 1;  // the manifest a process is created with

// "asInvoker", "highestAvailable", "requireAdministrator"; nullopt for any other word.
std::optional<std::string> ExecutionLevel(const std::string& word);

// The manifest's UTF-8 XML, asking for that level and no access to other
// programs' windows (uiAccess false).
std::vector<uint8_t> BuildManifest(const std::string& level);

// The level a manifest asks for; empty when it asks for none.
std::string RequestedExecutionLevel(const std::vector<uint8_t>& manifest);
