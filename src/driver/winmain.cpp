// Placeholder entry until the driver is built.
#include "winapi.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
