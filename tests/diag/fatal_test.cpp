#include <gtest/gtest.h>
#include "diag/fatal.h"
TEST(Fatal, Placeholder) { EXPECT_STREQ(InstallErrorPrefix, "Tarvex Error: Unable to complete the installation process.  "); }
