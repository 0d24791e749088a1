// SearchTree: the depth-first walk of one drive's directories for WIN.COM.
#include "stub.h"

#include "../runtime/format.h"
#include "../runtime/text.h"

namespace {

const u16 kPathCapacity = 260 + 3;  // a path and room to append "\" and a name

// Reads every key waiting: Esc ends the run, the space bar stops the search.
// Returns true when the search is to stop.
bool PollKeyboard() {
  while (DosKeyWaiting()) {
    u8 key = DosReadKey();
    if (key == 0) {
      DosReadKey();  // an extended key: its scan code follows and is dropped too
      continue;
    }
    if (key == 27) ShowRerunHelp("Operation aborted\n\n");
    if (key == ' ') {
      stopSearch = true;
      return true;
    }
  }
  return false;
}

[[noreturn]] void StartFoundWindows(char* path) {
  RestoreSavedDirectory();
  u16 length = TextLength(path);
  if (length > 1 && path[length - 1] == '\\') path[length - 1] = 0;  // "C:\" -> "C:"
  if (FormatTextTo(windowsPath, sizeof windowsPath, "%s\\WIN.COM", path) >= sizeof windowsPath) {
    WriteText(kStdErr, "Internal buffer overflow in STUB.EXE\n");
    DosExit(1);
  }
  RunWindows(windowsPath, ownPath);
}

}  // namespace

void SearchTree() {
  if (stopSearch) return;
  char* path = (char*)StubAlloc(kPathCapacity, 1, "ffile");
  FindRecord* found = (FindRecord*)StubAlloc(1, sizeof(FindRecord), "ffile");
  CurrentDirectory(path, 260);

  DosSetDta(found);
  bool haveEntry =
      DosFindFirst(pattern, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrArchive) == 0;

  if (PollKeyboard()) {
    StubFree(found);
    StubFree(path);
    return;
  }
  PrintTo(kStdErr, "\rExamining Path: %-63s\r", path);

  if (haveEntry && TextEqualNoCase(found->name, "win.com")) StartFoundWindows(path);

  for (u16 error = DosFindFirst("*.*", kAttrHidden | kAttrSystem | kAttrDirectory); error == 0;
       error = DosFindNext()) {
    if (!(found->attributes & kAttrDirectory) || found->name[0] == '.') continue;
    // A directory we cannot enter is passed over: searching on would walk the
    // same directory again and the change back to ".." would leave it.
    if (DosChangeDir(found->name) != 0) continue;
    if (TextLength(path) != 3) TextAppend(path, "\\", kPathCapacity);
    TextAppend(path, found->name, kPathCapacity);
    SearchTree();
    DosChangeDir("..");
    CurrentDirectory(path, 260);
    DosSetDta(found);  // the level below used its own record; find-next needs ours
  }

  StubFree(found);
  StubFree(path);
}
