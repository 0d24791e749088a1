// Decoding a library's members on several threads, with everything a user can
// see happening as in a run on one thread.
//
// Workers take members in library order and do each member's work (decode
// it into a file that has no name yet, or into nothing for a test) with a
// reader and a decompressor of their own; the calling thread publishes the
// results strictly in library order (puts the file in place, prints, reports
// a fault or stops at it). Messages, exit codes and the first fault are
// therefore those of a sequential run, and a stop leaves nothing of the
// members after it.
//
// The window. A member's first matches may reach before its first byte, into
// what the previous member left in the decompressor's window (zeros before
// the first member). A worker cannot know that window, so it decodes from
// whatever its own decompressor holds, and the decoder tells whether the
// stream reached before the member's start. The publisher keeps the window a
// sequential run would have: it follows each decoded member's last bytes, and
// a member that reached before its start is decoded again on the publishing
// thread, after its predecessor, from that real window. Its first result is
// thrown away.
//
// Faults. The first member whose work failed stops the workers and drops
// what they made for later members; that member is then done again, and the
// rest of the run follows on the calling thread, so that a fault is met as a
// sequential run meets it (a disk filled by later members' files, for one,
// would otherwise fail an earlier member).
//
// Memory is bounded by the number of workers: the members come one at a time
// from a feed, and at most kAheadPerWorker members per worker (and kMostInFlight
// in all) are in flight
// (each holding an open file descriptor and one window copy), whatever the
// number or size of the members.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "redtool/read/library_reader.h"

class ProgressBar;

// What a member's work leaves for its publication (for instance the
// file that holds the decoded bytes); may be null.
using MemberProduct = std::shared_ptr<void>;
// The members to work on, in library order, one a call; nullopt after the
// last. Called on the calling thread only.
using MemberFeed = std::function<std::optional<LibraryMember>()>;
// A member's work, on any thread, with that thread's own reader; bar and done
// are for the reader's Expand (null on a worker: the bar is then moved as
// members are done).
using MemberWork = std::function<MemberProduct(const LibraryMember& member, LibraryReader& reader,
                                               ProgressBar* bar, uint64_t done)>;
// A member's publication, on the calling thread, in order: the product, or
// the fault that the work threw (to rethrow, or to report and go on). A throw
// stops the run: no later member is published, and their products are dropped.
using MemberPublish = std::function<void(const LibraryMember& member, MemberProduct product,
                                         std::exception_ptr fault)>;

// The worker count a run uses for -j N (nullopt: one per processor that the
// process may run on).
unsigned DecodeWorkers(std::optional<unsigned> requested);

// Runs work and publish for every member the feed gives, with `workers`
// threads (1: all on the calling thread, one member after the other).
// `reader` is the calling thread's; each worker reads through one of its own
// (LibraryReader::Another). The bar, when given, shows the stored bytes of
// the members whose work is done (on one thread, as the reader moves it
// within a member too).
void DecodeInOrder(LibraryReader& reader, const MemberFeed& feed, unsigned workers,
                   const MemberWork& work, const MemberPublish& publish, ProgressBar* bar);
