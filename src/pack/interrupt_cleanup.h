// Files that must not outlive an interrupted run: a temporary output is
// removed when SIGINT, SIGTERM or SIGHUP ends the process, which then ends by
// that signal as it would have.
#pragma once
#include <string>

// Removes path if one of those signals comes before ForgetOnSignal(path).
// Installs the handlers on first use. At most a few paths at a time.
void RemoveOnSignal(const std::string& path);
void ForgetOnSignal(const std::string& path);
