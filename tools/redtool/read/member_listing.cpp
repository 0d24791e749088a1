#include "redtool/read/member_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "redtool/ansi_names.h"
#include "redtool/progress.h"
#include "redtool/read/library_audit.h"
#include "redtool/read/parallel_decode.h"

namespace {

// The checksums of members decoded into /dev/null.
std::optional<LibraryDamage> ListChecksummed(LibraryReader& reader, const ListedRow& row,
                                             bool quiet) {
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) throw RedtoolError(std::string("/dev/null: cannot open: ") + std::strerror(errno));
  // Damage in the records ends the feed, so that every member before it is
  // still decoded and listed; damage in a member's data ends the listing there.
  std::optional<LibraryDamage> damage;
  MemberWalk walk = reader.Walk();
  const MemberFeed feed = [&]() -> std::optional<LibraryMember> {
    if (damage) return std::nullopt;
    try {
      return reader.Next(walk);
    } catch (const LibraryDamage& d) {
      damage = d;
      return std::nullopt;
    }
  };
  ProgressBar bar("listing " + reader.Path(), reader.LibraryEnd() - reader.LibraryStart(), quiet);
  try {
    DecodeInOrder(
        reader, feed, DecodeWorkers(std::nullopt),
        [&](const LibraryMember& m, LibraryReader& r, ProgressBar* b, uint64_t done) -> MemberProduct {
          if (b) b->SetItem(ShownName(m.header.name));
          auto sums = std::make_shared<Checksummer>();
          const ByteObserver seen = [&sums](const uint8_t* bytes, size_t n) { sums->Add(bytes, n); };
          r.Expand(m, sink, "/dev/null", b, done, &seen);
          return std::make_shared<MemberChecksums>(sums->Finish());
        },
        [&](const LibraryMember& m, MemberProduct product, std::exception_ptr fault) {
          if (fault) std::rethrow_exception(fault);
          row(m, static_cast<const MemberChecksums*>(product.get()));
        },
        &bar);
  } catch (const LibraryDamage& d) {
    damage = d;
  } catch (...) {
    close(sink);
    throw;
  }
  close(sink);
  return damage;
}

}  // namespace

std::optional<LibraryDamage> ListMembers(LibraryReader& reader, bool checksums,
                                         const ListedRow& row, bool quiet) {
  // The members listed are those the loader finds, after a damaged first
  // record; the damage is named all the same.
  const std::optional<LibraryDamage> lostFirst = LostFirstRecord(reader);
  std::optional<LibraryDamage> damage;
  CodePageGuess guess;
  const ListedRow seen = [&](const LibraryMember& m, const MemberChecksums* sums) {
    guess.See(m.header.name);
    row(m, sums);
  };
  if (checksums) {
    damage = ListChecksummed(reader, seen, quiet);
  } else {
    MemberWalk walk = reader.Walk();
    try {
      while (std::optional<LibraryMember> m = reader.Next(walk)) seen(*m, nullptr);
    } catch (const LibraryDamage& d) {
      damage = d;
    }
  }
  TellCodePageHint(guess, quiet);
  if (!damage) return lostFirst;
  if (lostFirst) std::fprintf(stderr, "redtool: %s\n", lostFirst->what());
  return damage;
}
