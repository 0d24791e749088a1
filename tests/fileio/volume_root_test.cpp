// The volume that holds a path: what kind of path it is and the root the
// free-space query is asked about.
#include <gtest/gtest.h>

#include "fileio/volume_root.h"

namespace {

struct RootCase {
  const char* path;
  VolumeKind kind;
  const char* root;
};

class VolumeRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(VolumeRoots, TellTheKindOfPathAndItsRoot) {
  const RootCase& c = GetParam();
  char root[260] = "?";
  EXPECT_EQ(VolumeRootOf(c.path, root, sizeof root), c.kind);
  EXPECT_STREQ(root, c.root);
  EXPECT_EQ(VolumeRootOf(c.path, nullptr, 0), c.kind) << "without a place for the root";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeRoots,
    ::testing::Values(
        // A drive letter, whatever follows it, as the loader always took it.
        RootCase{"C:\\TEMP\\", VolumeKind::kDriveLetter, "C:\\"},
        RootCase{"c:\\temp", VolumeKind::kDriveLetter, "c:\\"},
        RootCase{"D:temp", VolumeKind::kDriveLetter, "D:\\"},
        RootCase{"C:/temp/", VolumeKind::kDriveLetter, "C:\\"},
        // Shares: the server and the share, ending in a backslash.
        RootCase{"\\\\server\\share", VolumeKind::kUncRoot, "\\\\server\\share\\"},
        RootCase{"\\\\server\\share\\", VolumeKind::kUncRoot, "\\\\server\\share\\"},
        RootCase{"\\\\server\\share\\users\\temp\\", VolumeKind::kUncRoot, "\\\\server\\share\\"},
        RootCase{"//server/share/temp", VolumeKind::kUncRoot, "//server/share\\"},
        // The system's long forms: the component after \\?\ names the volume,
        // and a share in that form takes two more.
        RootCase{"\\\\?\\C:\\TEMP\\", VolumeKind::kUncRoot, "\\\\?\\C:\\"},
        RootCase{"\\\\.\\C:\\TEMP\\", VolumeKind::kUncRoot, "\\\\.\\C:\\"},
        RootCase{"\\\\?\\UNC\\server\\share\\temp\\", VolumeKind::kUncRoot,
                 "\\\\?\\UNC\\server\\share\\"},
        RootCase{"\\\\?\\unc\\server\\share", VolumeKind::kUncRoot, "\\\\?\\unc\\server\\share\\"},
        // No volume named: relative paths, a path rooted on the current drive,
        // a server without a share.
        RootCase{".\\temp", VolumeKind::kNone, ""},
        RootCase{"temp\\", VolumeKind::kNone, ""},
        RootCase{"\\temp\\", VolumeKind::kNone, ""},
        RootCase{"/tmp", VolumeKind::kNone, ""},
        RootCase{"\\\\server", VolumeKind::kNone, ""},
        RootCase{"\\\\server\\", VolumeKind::kNone, ""},
        RootCase{"\\\\\\share", VolumeKind::kNone, ""},
        RootCase{"\\\\?\\UNC\\server", VolumeKind::kNone, ""},
        RootCase{"", VolumeKind::kNone, ""}));

TEST(VolumeRoot, ARootThatDoesNotFitItsPlaceIsLeftEmpty) {
  char root[8] = "?";
  EXPECT_EQ(VolumeRootOf("\\\\server\\share\\", root, sizeof root), VolumeKind::kUncRoot);
  EXPECT_STREQ(root, "");
}

}  // namespace
