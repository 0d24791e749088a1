/*
 * Builds texts in fixed buffers by bounded joining, and turns a path that does not fit into a
 * fatal report.
 */
#include "driver/bounded_text.h"

#include "diag/fatal.h"
#include "diag/process_values.h"

bool JoinTexts(char* dest, uint32_t capacity, std::initializer_list<const char*> pieces) {
  uint32_t used = 0;
  bool fits = true;
  for (const char* piece : pieces) {
    for (const char* p = piece; p != nullptr && *p != '\0'; ++p) {
      // One place is kept for the terminator: capacity 4 takes "abc", while "abcd" is cut to "abc"
      // and answers false.
      if (used + 1 >= capacity) {
        fits = false;
        break;
      }
      dest[used++] = *p;
    }
    if (!fits) break;
  }
  if (capacity > 0) dest[used] = '\0';
  return fits;
}


void ComposePathIn(char* dest, const char* directory, const char* name, const char* place,
                   const char* advice) {
  if (!JoinTexts(dest, kPathCapacity, {directory, name})) {
    FatalError("%sThe path of file \"%s\" in the %s \"%s\" is too long.%s", InstallErrorPrefix,
               name, place, directory, advice);
  }
}
