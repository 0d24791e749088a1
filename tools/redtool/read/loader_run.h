// What the loader does with an installer's library, told from its records
// before anything is written: which members its member loop treats, which of
// them it writes into TEMP and under which names, and where and why it stops.
// `extract --as-loader` writes exactly that, so that an archivist sees what a
// user got.
//
// The loader's run, as the reader follows it: its scan reads every record
// first (a count's worth, or up to the end of the library) and refuses the
// library before writing anything when a record is missing or damaged; its
// member loop then reads the records again and treats each member by its role
// (the engine written as VELMOTOR.EXE, the skipped member passed over), and
// ends at the count, at the end of the library, at a record whose check value
// is wrong (which it cannot tell from the end), or with a message box at a
// member it cannot write. Decoding faults are met only when the members are
// decoded, and stop the loader at that member too.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "redtool/read/library_reader.h"

class LoaderRun {
 public:
  // Follows the scan and the member loop over the records once.
  explicit LoaderRun(LibraryReader& reader);

  // Why the scan refuses the library, so that the loader writes nothing;
  // empty when it does not.
  const std::string& Refused() const { return refused_; }
  // The loop treats members 1 to Through(); what follows is End().
  uint32_t Through() const { return through_; }
  // Why the loader's run ends short of what the library holds, or fails at
  // its end (no engine): empty when it starts the engine after the last member.
  const std::string& End() const { return end_; }
  // The member after Through() is one whose file the loader creates, empty,
  // before it stops at it (an unknown storage code).
  bool EmptyFileAtEnd() const { return emptyFileAtEnd_; }

  // A walk over the members the loop treats, then (with EmptyFileAtEnd) the
  // one it stops at.
  MemberWalk Walk() const { return MemberWalk{reader_.LibraryStart(), 1, false}; }
  std::optional<LibraryMember> Next(MemberWalk& walk);

 private:
  void Scan();
  void Loop();
  int32_t Count() const;
  std::string Where(uint32_t place, uint64_t at) const;

  LibraryReader& reader_;
  int64_t expected_;  // the count the loader works with, or kNoMemberCount
  std::string refused_;
  uint32_t through_ = 0;
  std::string end_;
  bool emptyFileAtEnd_ = false;
};
