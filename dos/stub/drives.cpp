// Drives: selecting one, reading the current one, and asking MSCDEX whether a
// drive is a CD-ROM drive.
#include "stub.h"

#include "../runtime/format.h"

namespace {

// A failed precondition: the condition, this module and the line on standard
// output, a key awaited, exit code 1. The callers always meet them.
[[noreturn]] void PreconditionFailed(const char* condition, const char* module, int line) {
  PrintTo(kStdOut, "Assertion failed: (%s)\nFile: %s Line: %d", condition, module, line);
  DosReadKey();
  DosExit(1);
}

#define STUB_REQUIRE(condition) \
  ((condition) ? (void)0 : PreconditionFailed(#condition, __FILE_NAME__, __LINE__))

// The MSCDEX calls on int 2Fh.
const u16 kCdInstallCheck = 0x1500, kCdDeviceList = 0x1501, kCdDriveCheck = 0x150B,
          kCdVersion = 0x150C;

// One entry of the drive device list: the driver's subunit number and a far
// pointer to the driver's header.
struct CdDeviceEntry {
  u8 subunit;
  u16 headerOffset, headerSegment;
} __attribute__((packed));

}  // namespace

int SelectDrive(char drive_letter) {
  if (drive_letter >= 'a' && drive_letter <= 'z') drive_letter = (char)(drive_letter - 'a' + 'A');
  STUB_REQUIRE(drive_letter >= 'A' && drive_letter <= 'Z');
  DosSelectDrive((u8)(drive_letter - 'A'));
  return 0;
}

int GetDriveLetter(char* pbDriveLetter, const char* context) {
  STUB_REQUIRE(pbDriveLetter != NULL);
  *pbDriveLetter = (char)('A' + DosGetDrive());
  if (*pbDriveLetter >= 'A' && *pbDriveLetter <= 'Z') return 0;
  if (context == NULL) return 1;
  PrintTo(kStdOut, "Unable to determine current drive letter.");
  DosReadKey();
  DosExit(1);
}

bool IsCdRomDrive(char driveLetter) {
  if (driveLetter >= 'a' && driveLetter <= 'z') driveLetter = (char)(driveLetter - 'a' + 'A');
  u16 drive = (u16)(driveLetter - 'A');

  DosRegs regs = {};
  regs.ax = kCdInstallCheck;
  regs.bx = 0;
  CallInt2F(regs);
  if (regs.bx == 0 || regs.ax == 0xFFFF) return false;  // no extensions: no CD-ROM drive
  u16 driveCount = regs.bx, firstDrive = regs.cx;

  regs = {};
  regs.ax = kCdVersion;
  CallInt2F(regs);
  if (regs.bx != 0) {
    regs = {};
    regs.ax = kCdDriveCheck;
    regs.cx = drive;
    CallInt2F(regs);
    return regs.bx == 0xADAD && regs.ax != 0;
  }

  // Extensions before version 2 know neither the drive check nor the version
  // call. They give the drive device list, one entry per CD-ROM drive, and
  // hand out their drive letters in one run from the first (CX of the
  // install check); entry i is the drive firstDrive + i. The entry's first
  // byte is the driver's subunit, not a drive number, so it is not compared.
  static CdDeviceEntry entries[26];
  if (driveCount > 26) driveCount = 26;
  regs = {};
  regs.ax = kCdDeviceList;
  regs.bx = NearOffset(entries);
  CallInt2F(regs);
  for (u16 i = 0; i < driveCount; ++i)
    if (entries[i].headerSegment != 0 && firstDrive + i == drive) return true;
  return false;
}
