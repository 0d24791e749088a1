#include "redtool/pack/member_date.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "redtool/redtool_error.h"
#include "redtool/system_calls.h"

DosDate ToDosDate(std::time_t when, bool utc) {
  std::tm parts{};
  const bool split = SplitTime(when, utc, &parts);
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
  // On equal times the date counts as the file's own.
  const bool fromEpoch = *sourceDateEpoch < modified;
  DosDate date = ToDosDate(fromEpoch ? *sourceDateEpoch : modified, true);
  date.fromEpoch = fromEpoch;
  return date;
}

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  auto refuse = [text](const char* why) {
    throw RedtoolError(std::string("SOURCE_DATE_EPOCH: \"") + text + "\" " + why, true);
  };
  constexpr std::time_t kLargest = std::numeric_limits<std::time_t>::max();
  std::time_t seconds = 0;
  for (const char* c = text; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') {
      refuse("is not a number of seconds since 1970-01-01 00:00:00 UTC: it must be decimal digits "
             "only");
    }
    // Tested before multiplying, so that seconds never overflows: with a largest value of 127, 12
    // and a 7 pass (120 / 10 is 12), 12 and an 8 do not (119 / 10 is 11).
    if (seconds > (kLargest - (*c - '0')) / 10) refuse("is too large a number of seconds");
    seconds = seconds * 10 + (*c - '0');
  }
  return seconds;
}
