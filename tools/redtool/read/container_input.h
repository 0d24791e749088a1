// Files inside containers (ISO 9660 images with their Joliet and Rock Ridge
// names, zip, 7z, cabinet and tar files, the last also compressed), read
// through libarchive. A member is streamed out of the container into a
// scratch file that lives in memory where the system can (system_calls.h),
// so that the readers, which read at offsets, can read it as a file; the
// container's files never reach the disk there.
//
// One form names a file inside a container: CONTAINER//INNER, the
// container's path, two slashes, and the member's path inside it as the
// container holds it ("cd.iso//SETUP/SETUP.EXE"). It is taken only where the
// whole is no file itself and the part before the two slashes is a regular
// file; the member is matched as written, else without regard to the case of
// ASCII letters when that makes one match (ISO 9660 names are upper case).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct ContainerPath {
  std::string container;
  std::string inner;
};

// The split of path at the first "//" whose left side is a regular file.
std::optional<ContainerPath> SplitContainerPath(const std::string& path);

// The member's bytes in a memory file, open for reading at any offset (the
// caller closes it). A member larger than most bytes is refused. Throws
// RedtoolError naming the path and the fault (no such member, a damaged
// container).
int OpenContainerMember(const ContainerPath& path, uint64_t most);

// Whether the first bytes of a file (at least the first 64 KiB, or all of a
// shorter file) are those of a container that libarchive reads here.
bool LooksLikeContainer(const uint8_t* front, size_t size);

// Each regular member of the container open as fd (read from its start; the
// caller keeps the file) that wanted takes (empty: all), in the container's
// order: its path inside and a memory file of its bytes, which take closes. Members larger than most
// bytes are given as fd -1 with the reason in fault. False when the file is
// no container that can be read; a fault after some members goes to
// damaged, and the walk stops there.
struct ContainerMember {
  std::string inner;
  int fd = -1;
  uint64_t size = 0;
  std::string fault;  // why fd is -1
};
bool ForEachContainerMember(int fd, uint64_t most,
                            const std::function<bool(const std::string&)>& wanted,
                            const std::function<void(ContainerMember&)>& take,
                            std::string* damaged);
