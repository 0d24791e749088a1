// TEMP and the module path read as Unicode, with the system's own code page
// conversions (Wine's, in the C.UTF-8 locale: code page 1252) and stand-ins
// for the calls that differ between systems: absent as on Windows 95, stubs
// that fail as on Windows 98 and ME, a conversion that refuses the no-best-fit
// flag as on NT 4.0, short names present or turned off.
#include <gtest/gtest.h>

#include <string>

#include "driver/unicode_paths.h"

namespace {

// What the stand-ins answer.
struct Answers {
  std::wstring temp;             // TEMP's value; empty: not set
  std::wstring modulePath;
  std::wstring shortForm;        // empty: the path has no short form
  DWORD fillLength = 0;          // nonzero: the module path call returns this
} answers;

// Writes at most capacity - 1 characters and then the terminator, so a long text is cut instead of
// running over the buffer: with a capacity of 4, "C:\TEMP" arrives as "C:\". The capacity must be
// at least 1, since 0 - 1 wraps to a huge count and nothing would be cut.
void Give(LPWSTR out, DWORD capacity, const std::wstring& text) {
  std::wstring cut = text.substr(0, capacity - 1);
  for (size_t i = 0; i < cut.size(); ++i) out[i] = cut[i];
  out[cut.size()] = 0;
}

// Returns the length of the uncut value, without the terminator, so a caller whose buffer was too
// small sees a result that is not below its capacity.
DWORD WINAPI Environment(LPCWSTR name, LPWSTR value, DWORD capacity) {
  // Any other name counts as not set, so a case can only succeed when the reader asks for exactly
  // TEMP.
  if (std::wstring(name) != L"TEMP" || answers.temp.empty()) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  Give(value, capacity, answers.temp);
  return static_cast<DWORD>(answers.temp.size());
}

// The path is written even when fillLength replaces the returned length. The buffer then holds a
// good path, and only the length tells the reader not to use it.
DWORD WINAPI ModulePath(HMODULE, LPWSTR path, DWORD capacity) {
  Give(path, capacity, answers.modulePath);
  return answers.fillLength != 0 ? answers.fillLength
                                 : static_cast<DWORD>(answers.modulePath.size());
}

// The long path passed in is not looked at: the case alone decides the answer, and an empty short
// form plays the volume without short names.
DWORD WINAPI ShortPath(LPCWSTR, LPWSTR shortPath, DWORD capacity) {
  if (answers.shortForm.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  Give(shortPath, capacity, answers.shortForm);
  return static_cast<DWORD>(answers.shortForm.size());
}

// The Unicode calls of Windows 98 and ME: there, but they fail.
DWORD WINAPI StubEnvironment(LPCWSTR, LPWSTR, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}
DWORD WINAPI StubModulePath(HMODULE, LPWSTR, DWORD) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return 0;
}

// NT 4.0's conversion: no WC_NO_BEST_FIT_CHARS, and a best fit (Ł as L)
// without it.
int WINAPI OlderWideToAnsi(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR ansi,
                           int capacity, LPCSTR defaultChar, LPBOOL usedDefault) {
  // The flag is refused as a whole call, so the reader has to convert again without it. That
  // second call turns Ł into L without failing, and only converting the result back shows the
  // difference.
  if (flags & WC_NO_BEST_FIT_CHARS) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return WideCharToMultiByte(codePage, flags, text, length, ansi, capacity, defaultChar,
                             usedDefault);
}

// A full set of working calls. The tests copy it and replace or clear single members to play the
// other systems.
WideCalls Calls() {
  WideCalls calls = {};
  calls.getEnvironmentVariable = Environment;
  calls.getModuleFileName = ModulePath;
  calls.getShortPathName = ShortPath;
  calls.wideToAnsi = WideCharToMultiByte;
  calls.ansiToWide = MultiByteToWideChar;
  return calls;
}

class UnicodePaths : public ::testing::Test {
 protected:
  // The answers are global and would carry over from one test to the next, a fillLength above all,
  // so each test starts from empty ones. A failed ASSERT here also keeps the test body from
  // running under another code page, where bytes such as \xe9 would mean other letters.
  void SetUp() override {
    answers = Answers{};
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252 (scripts/wine-run)";
  }
};

// A null ansi means that only the reading is compared and the text is not looked at.
struct Case {
  const char* what;
  std::wstring path;
  std::wstring shortForm;
  UnicodeReading reading;
  const char* ansi;  // the text the loader goes on with
};

// Sets the answers for one case and checks both the reading and the text. A failed ASSERT leaves
// only this helper, so the caller's loop still goes on to the next case.
void ExpectTemp(const WideCalls& calls, const Case& c) {
  SCOPED_TRACE(c.what);
  answers.temp = c.path;
  answers.shortForm = c.shortForm;
  const char* ansi = nullptr;
  EXPECT_EQ(ReadTempAsUnicode(calls, &ansi), c.reading);
  if (c.ansi != nullptr) {
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(ansi, c.ansi);
  }
}

TEST_F(UnicodePaths, TempIsUsedInAnAnsiFormThatNamesTheSameFolderOrNotAtAll) {
  // The exact form goes before the short one: é has the byte E9 in code page 1252, so "René" is
  // kept although RENE~1 is on offer. Ł has no byte there, and its best fit L would name the
  // folder "Lukasz", which is a different one, so the short form is taken.
  const Case cases[] = {
      {"a path in ASCII", L"C:\\TEMP", L"", UnicodeReading::kExact, "C:\\TEMP"},
      {"a letter of the code page", L"C:\\Users\\Ren\u00e9\\Temp", L"C:\\Users\\RENE~1\\Temp",
       UnicodeReading::kExact, "C:\\Users\\Ren\xe9\\Temp"},
      {"a letter that best-fits to another folder's", L"C:\\Users\\\u0141ukasz\\Temp",
       L"C:\\Users\\UKASZ~1\\Temp", UnicodeReading::kShortForm, "C:\\Users\\UKASZ~1\\Temp"},
      {"Cyrillic", L"C:\\\u041f\u0440\u0438\u0432\u0435\u0442", L"C:\\2B8B~1",
       UnicodeReading::kShortForm, "C:\\2B8B~1"},
      {"CJK", L"C:\\\u4e2d\u6587\\temp", L"C:\\4E2D~1\\temp", UnicodeReading::kShortForm,
       "C:\\4E2D~1\\temp"},
      {"outside the Basic Multilingual Plane", L"C:\\\U0001F600", L"C:\\1F60~1",
       UnicodeReading::kShortForm, "C:\\1F60~1"},
      {"short names turned off", L"C:\\\u041f\u0440\u0438\u0432\u0435\u0442", L"",
       UnicodeReading::kNoAnsiForm, nullptr},
      {"a short form outside the code page too", L"C:\\\u041f\u0440\u0438\u0432\u0435\u0442",
       L"C:\\\u041f\u0420\u0418~1", UnicodeReading::kNoAnsiForm, nullptr},
      {"not set", L"", L"", UnicodeReading::kNotAvailable, nullptr},
  };
  for (const Case& c : cases) ExpectTemp(Calls(), c);
}

TEST_F(UnicodePaths, AConversionWithoutTheNoBestFitFlagIsCheckedByConvertingBack) {
  WideCalls calls = Calls();
  calls.wideToAnsi = OlderWideToAnsi;
  // "René" becomes the byte E9 and comes back as é, so it is exact. "Łukasz" becomes "Lukasz" and
  // comes back with L, which differs from the original, so the short form is needed.
  const Case cases[] = {
      {"a path in ASCII", L"C:\\TEMP", L"", UnicodeReading::kExact, "C:\\TEMP"},
      {"a letter of the code page", L"C:\\Ren\u00e9", L"", UnicodeReading::kExact,
       "C:\\Ren\xe9"},
      {"a letter that best-fits", L"C:\\\u0141ukasz", L"C:\\UKASZ~1", UnicodeReading::kShortForm,
       "C:\\UKASZ~1"},
      {"a letter that best-fits, no short name", L"C:\\\u0141ukasz", L"",
       UnicodeReading::kNoAnsiForm, nullptr},
  };
  for (const Case& c : cases) ExpectTemp(calls, c);
}

TEST_F(UnicodePaths, WithoutWorkingUnicodeCallsTheAnsiReadingStands) {
  // With working calls these paths would give kNoAnsiForm, as no short form is set. That makes
  // kNotAvailable below proof that the missing or failing calls were noticed.
  answers.temp = L"C:\\\u0141ukasz";
  answers.modulePath = L"C:\\\u0141ukasz\\SETUP.EXE";
  WideCalls absent = {};  // Windows 95
  WideCalls stubs = Calls();  // Windows 98 and ME
  stubs.getEnvironmentVariable = StubEnvironment;
  stubs.getModuleFileName = StubModulePath;
  WideCalls noConversion = Calls();
  noConversion.wideToAnsi = nullptr;
  for (const WideCalls& calls : {absent, stubs, noConversion}) {
    // One variable serves both readings and must still be null after them: a reading that is not
    // available stores no text.
    const char* ansi = nullptr;
    EXPECT_EQ(ReadTempAsUnicode(calls, &ansi), UnicodeReading::kNotAvailable);
    EXPECT_EQ(ReadModulePathAsUnicode(calls, nullptr, &ansi), UnicodeReading::kNotAvailable);
    EXPECT_EQ(ansi, nullptr);
  }
}

TEST_F(UnicodePaths, WithoutTheShortPathCallAPathOutsideTheCodePageHasNoAnsiForm) {
  WideCalls calls = Calls();
  calls.getShortPathName = nullptr;
  // The short form is set in the answers but cannot be reached without the call. The ASCII path
  // after it needs no short form and stays exact.
  ExpectTemp(calls, {"best fit", L"C:\\\u0141ukasz", L"C:\\UKASZ~1", UnicodeReading::kNoAnsiForm,
                     nullptr});
  ExpectTemp(calls, {"ASCII", L"C:\\TEMP", L"", UnicodeReading::kExact, "C:\\TEMP"});
}

TEST_F(UnicodePaths, TheModulePathIsReadTheSameWay) {
  struct ModuleCase {
    std::wstring path, shortForm;
    UnicodeReading reading;
    const char* ansi;
  };
  const ModuleCase cases[] = {
      {L"C:\\SETUP\\SETUP.EXE", L"", UnicodeReading::kExact, "C:\\SETUP\\SETUP.EXE"},
      {L"C:\\\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438\\SETUP.EXE", L"C:\\3A4C~1\\SETUP.EXE",
       UnicodeReading::kShortForm, "C:\\3A4C~1\\SETUP.EXE"},
      {L"C:\\\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438\\SETUP.EXE", L"",
       UnicodeReading::kNoAnsiForm, nullptr},
  };
  for (const ModuleCase& c : cases) {
    // Only the module path is set here; TEMP stays empty, so a reading taken from the wrong source
    // could not match.
    answers.modulePath = c.path;
    answers.shortForm = c.shortForm;
    const char* ansi = nullptr;
    EXPECT_EQ(ReadModulePathAsUnicode(Calls(), nullptr, &ansi), c.reading);
    if (c.ansi != nullptr) EXPECT_STREQ(ansi, c.ansi);
  }
}

TEST_F(UnicodePaths, AModulePathThatFillsTheBufferMayBeCutAndIsNotUsed) {
  answers.modulePath = L"C:\\\u0141ukasz\\SETUP.EXE";
  answers.shortForm = L"C:\\UKASZ~1\\SETUP.EXE";
  // A length that reaches the end of the buffer cannot be told from that of a cut path. The short
  // form is set, so a reader that ignored the length would answer kShortForm here.
  for (DWORD filled : {32767u, 32768u}) {
    answers.fillLength = filled;
    const char* ansi = nullptr;
    EXPECT_EQ(ReadModulePathAsUnicode(Calls(), nullptr, &ansi), UnicodeReading::kNotAvailable)
        << filled;
  }
}

TEST_F(UnicodePaths, TheSystemHasTheCallsThatTheLoaderLooksFor) {
  const WideCalls calls = FindWideCalls();
  EXPECT_NE(calls.getEnvironmentVariable, nullptr);
  EXPECT_NE(calls.getModuleFileName, nullptr);
  EXPECT_NE(calls.getShortPathName, nullptr);
  EXPECT_NE(calls.wideToAnsi, nullptr);
  EXPECT_NE(calls.ansiToWide, nullptr);
}

}  // namespace
