// redtool's packing commands. Each throws RedtoolError on the first fault.
#pragma once
#include "redtool/pack/pack_options.h"

// A .RED library of the inputs. A .RED file carries no member count: the
// count lives in an installer's loader, so --no-count changes nothing here.
void CreateLibrary(const PackOptions& options);
// The loader, then the library; unless --no-count, the member count over the
// loader's count text.
void CreateInstaller(const InstallerOptions& options);
