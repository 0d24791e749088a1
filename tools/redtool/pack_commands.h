// redtool's packing commands. Each throws PackError on the first fault.
#pragma once
#include <string>
#include <vector>

#include "pack/library_writer.h"

// A .RED library of the files. A .RED file carries no member count: the count
// lives in an installer's loader, so --no-count changes nothing here.
void CreateLibrary(const std::string& out, const std::vector<MemberSource>& sources,
                   PackMethod method);
// The loader, then the library; with writeCount the member count over the
// loader's count text.
void CreateInstaller(const std::string& loader, const std::string& out,
                     const std::vector<MemberSource>& sources, PackMethod method, bool writeCount);
