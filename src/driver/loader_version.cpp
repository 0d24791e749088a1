// The loader's version text (format/loader_version.h), for redtool to read
// back from an installer. It is used by no code, so the link is told to keep
// it (src/driver/CMakeLists.txt).
#include "format/loader_version.h"

extern "C" __attribute__((used)) const char loaderVersionText[] =
    TARVEX_LOADER_VERSION_MARK TARVEX_VERSION;
