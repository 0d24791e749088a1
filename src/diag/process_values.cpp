/*
 * Defines the run's shared values, which start null, zero or empty.
 */
#include "diag/process_values.h"

HWND mainWindow = nullptr;
uint32_t screenWidth = 0;
uint32_t screenHeight = 0;
char ownPath[kPathCapacity] = {};
