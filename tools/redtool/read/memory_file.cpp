#include "redtool/read/memory_file.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "redtool/read/input_spool.h"

int CreateMemoryFile() {
#if defined(__linux__) && defined(MFD_CLOEXEC)
  const int fd = memfd_create("redtool-member", MFD_CLOEXEC);
  if (fd >= 0) return fd;
#endif
  return CreateSpool(SpoolFolder(), true);
}
