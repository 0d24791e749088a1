// Placeholder until the splash window is built: no splash is ever shown.
#include "splash/splash_window.h"

SplashWindow splashWindow = {};

void ShowSplash(const char*, HINSTANCE) {}
void CloseSplash() {}
