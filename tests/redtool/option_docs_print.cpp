// Prints what the option table makes for the documents, for the docs test:
// "readme" README's synopsis block, "man-synopsis" the manual page's
// SYNOPSIS, "man-options" the headings of its OPTIONS.
#include <cstdio>
#include <cstring>

#include "redtool/cli/option_docs.h"

int main(int argc, char** argv) {
  const char* what = argc == 2 ? argv[1] : "";
  if (std::strcmp(what, "readme") == 0) {
    std::fputs(ReadmeSynopsis().c_str(), stdout);
  } else if (std::strcmp(what, "man-synopsis") == 0) {
    std::fputs(ManSynopsis().c_str(), stdout);
  } else if (std::strcmp(what, "man-options") == 0) {
    std::fputs(ManOptionHeadings().c_str(), stdout);
  } else {
    std::fprintf(stderr, "usage: option_docs_print readme|man-synopsis|man-options\n");
    return 2;
  }
  return 0;
}
