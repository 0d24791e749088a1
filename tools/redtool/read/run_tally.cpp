#include "redtool/read/run_tally.h"

void RunTally::Add(FileOutcome outcome, uint64_t librariesFound, uint64_t fileBytes) {
  files++;
  bytes += fileBytes;
  libraries += librariesFound;
  if (outcome == FileOutcome::kDamaged) damaged++;
  if (outcome == FileOutcome::kUnreadable) unreadable++;
  if (outcome == FileOutcome::kNoLibrary) withoutLibrary++;
}

bool RunTally::Failed(bool libraryRequired) const {
  return damaged != 0 || unreadable != 0 || (libraryRequired && withoutLibrary != 0);
}

std::string SummaryLine(const RunTally& t) {
  const auto n = [](uint64_t v) { return std::to_string(v); };
  return n(t.files) + (t.files == 1 ? " file: " : " files: ") + n(t.libraries) +
         (t.libraries == 1 ? " library" : " libraries") + " found, " + n(t.damaged) +
         " damaged, " + n(t.unreadable) + " unreadable, " + n(t.withoutLibrary) +
         " without a library";
}

nlohmann::ordered_json SummaryJson(const RunTally& t) {
  nlohmann::ordered_json summary;
  summary["files"] = t.files;
  summary["bytes"] = t.bytes;
  summary["libraries"] = t.libraries;
  summary["damaged"] = t.damaged;
  summary["unreadable"] = t.unreadable;
  summary["without_library"] = t.withoutLibrary;
  return {{"summary", summary}};
}
