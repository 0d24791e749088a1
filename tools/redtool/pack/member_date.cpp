#include "redtool/pack/member_date.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "redtool/redtool_error.h"

DosDate ToDosDate(std::time_t when, bool utc) {
  std::tm parts{};
  bool split = utc ? gmtime_r(&when, &parts) != nullptr : localtime_r(&when, &parts) != nullptr;
  if (!split || parts.tm_year < 80) return {PackDosDateTime({1980, 1, 1, 0, 0, 0}), true};
  if (parts.tm_year > 207) return {PackDosDateTime({2107, 12, 31, 23, 59, 58}), true};
  return {PackDosDateTime({static_cast<unsigned>(parts.tm_year + 1900),
                           static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday),
                           static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
                           static_cast<unsigned>(std::min(parts.tm_sec, 59))}),
          false};
}

uint32_t DosDateTime(std::time_t when) { return ToDosDate(when, false).packed; }

DosDate MemberDate(std::time_t modified, const std::optional<std::time_t>& sourceDateEpoch) {
  if (!sourceDateEpoch) return ToDosDate(modified, false);
  return ToDosDate(std::min(modified, *sourceDateEpoch), true);
}

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long seconds = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0 || seconds < 0) {
    throw RedtoolError(std::string("SOURCE_DATE_EPOCH: \"") + text +
                        "\" is not a number of seconds since 1970-01-01 00:00:00 UTC",
                    true);
  }
  return static_cast<std::time_t>(seconds);
}
