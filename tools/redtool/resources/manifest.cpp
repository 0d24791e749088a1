/*
 * Writes an application manifest that asks for one execution level, and finds the level in an
 * existing manifest by plain text search, without an XML parser. ExecutionLevel checks a word
 * against the known levels, with case significant.
 */
#include "redtool/resources/manifest.h"

namespace {

const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

}  // namespace

std::optional<std::string> ExecutionLevel(const std::string& word) {
  for (const char* level : kLevels) {
    if (word == level) return std::string(level);
  }
  return std::nullopt;
}

// level goes into the attribute as given, without escaping, so it should be a word that
// ExecutionLevel returned. The bytes carry no terminating zero.
std::vector<uint8_t> BuildManifest(const std::string& level) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
      "    <security>\r\n"
      "      <requestedPrivileges>\r\n"
      "        <requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>\r\n"
      "      </requestedPrivileges>\r\n"
      "    </security>\r\n"
      "  </trustInfo>\r\n"
      "</assembly>\r\n";
  return std::vector<uint8_t>(xml.begin(), xml.end());
}

std::string RequestedExecutionLevel(const std::vector<uint8_t>& manifest) {
  const std::string xml(manifest.begin(), manifest.end());
  const size_t element = xml.find("<requestedExecutionLevel");
  if (element == std::string::npos) return "";
  const size_t close = xml.find('>', element);
  const size_t attribute = xml.find("level=", element);
  // "level=" is 6 characters long, so the opening quote stands at +6 and the value starts at +7;
  // this makes sure +6 can be read.
  if (attribute == std::string::npos || attribute > close || attribute + 7 > xml.size()) return "";
  const char quote = xml[attribute + 6];
  // The value ends at the same kind of quote that opened it, so both XML quote styles work.
  const size_t end = xml.find(quote, attribute + 7);
  if ((quote != '"' && quote != '\'') || end == std::string::npos || end > close) return "";
  return xml.substr(attribute + 7, end - attribute - 7);
}
