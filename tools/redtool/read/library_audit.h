// What `redtool test` holds against a file besides the damage of its members:
// every byte accounted for (the loader image, a library the loader passes
// over, the members, a signature's certificate table and the zero bytes that
// align it), and what the loader would do with each member that it refuses
// or mishandles. Each finding is one finished message naming the file.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "redtool/read/library_reader.h"

// Where the loader image of an installer ends: after its headers and the raw
// data of its last section. 0 when the file is not a PE file.
uint64_t LoaderImageEnd(LibraryReader& reader);

// The bytes in front of the library: between the loader image of an
// installer (or the start of a .RED file) and the library's first record.
std::vector<std::string> AuditFront(LibraryReader& reader);
// A damaged record where the library should begin, right after the loader
// image (or at the start of a .RED file): the loader passes over it and takes
// the library to begin at the next whole record, so the member it describes
// is lost. The damage names the place of that member, 1.
std::optional<LibraryDamage> LostFirstRecord(LibraryReader& reader);
// The bytes after the last of the members (whose data end at membersEnd)
// and the member count.
std::vector<std::string> AuditEnd(LibraryReader& reader, uint32_t members, uint64_t membersEnd);

// The members' names as the loader would meet them: a name it refuses, two
// members it (or extract) would write to one file. Each finding goes to
// finding, in library order. The library is walked twice, holding 32 bytes a
// member.
void AuditNames(LibraryReader& reader, const FaultSink& finding);

// The name the loader writes member m under in TEMP, by the plan of its run:
// its own, the launcher's (VELMOTOR.EXE) for the engine; nullopt for a member
// it makes no file for (the one it passes over, one it stops at first).
std::optional<std::string> LoaderOutputName(const LibraryMember& m);
