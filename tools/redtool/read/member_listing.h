// The members as `list` and `list --json` show them: one at a time, in
// library order, so that a listing holds one member in memory whatever the
// library's size, and a damaged file lists every whole member before its
// damage.
#pragma once
#include <functional>
#include <optional>

#include "redtool/read/library_reader.h"
#include "redtool/read/member_checksums.h"

class ProgressBar;

// One member for the listing, with its checksums when they were asked for.
using ListedRow = std::function<void(const LibraryMember& member, const MemberChecksums* sums)>;

// Hands every member to row, in order; with checksums each is decoded first
// (on several threads, as test decodes). Returns the damage that ended the
// listing early, if any: every member before it has been handed over; else a
// damaged first record that the loader passes over, the members handed over
// being those after it. With both, the damaged first record is told on
// standard error.
std::optional<LibraryDamage> ListMembers(LibraryReader& reader, bool checksums,
                                         const ListedRow& row, bool quiet);
