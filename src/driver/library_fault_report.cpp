#include "driver/library_fault_report.h"

#include "diag/fatal.h"

void StopOnLibraryFault(const LibraryFault& fault) {
  // The finished message is shown unchanged: a '%' in a path stays itself.
  char message[1000];
  LoaderFaultMessage(fault, message, sizeof message);
  FatalError(message);
}
