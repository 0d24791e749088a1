// The texts made from the option table (option_table.h): the synopses that
// --help prints and README shows, and the manual page's SYNOPSIS and the
// headings of its OPTIONS. The docs test holds README and redtool.1 to them.
#pragma once
#include <string>

#include "redtool/cli/option_table.h"

// One command's synopsis, "redtool extract [-d DIR] ... FILE [NAME|PATTERN...]",
// wrapped before 100 columns, its further lines indented under the first
// option; every line ends with a line break.
std::string Synopsis(Command command);

// The synopsis after "usage: ", its further lines indented to match.
std::string UsageText(Command command);

// Every command's synopsis after "usage: ", as a bare "redtool" prints it.
std::string AllUsageText();

// README's synopsis block: every command's synopsis, each line indented by
// four blanks.
std::string ReadmeSynopsis();

// The manual page's SYNOPSIS section, after its .SH line.
std::string ManSynopsis();

// The heading lines of the manual page's OPTIONS, one per option (and value
// word), ".BI \-j \" N\"", each followed by a tab and the commands that take
// it, "test extract" (none when every command takes it).
std::string ManOptionHeadings();
