// A small test runner for programs that check live windows under Wine: named
// tests, EXPECT and ASSERT checks that report the file, the line and the
// trace of the case being checked, and an exit code that counts the failed
// tests. These few programs keep this runner of their own, which is all they
// need, though GoogleTest runs in the win32 build too (the Wine unit tests).
#pragma once
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace live {

struct Test {
  const char* name;
  std::function<void()> body;
};
inline std::vector<Test>& Tests() {
  static std::vector<Test> tests;
  return tests;
}
inline std::vector<std::string>& Traces() {
  static std::vector<std::string> traces;
  return traces;
}
inline bool& Failed() {
  static bool failed = false;
  return failed;
}

struct Register {
  Register(const char* name, std::function<void()> body) { Tests().push_back({name, body}); }
};

struct Trace {
  template <class T>
  explicit Trace(const T& what) {
    std::ostringstream s;
    s << what;
    Traces().push_back(s.str());
  }
  ~Trace() { Traces().pop_back(); }
};

inline void Fail(const char* file, int line, const std::string& what) {
  Failed() = true;
  std::printf("%s:%d: %s\n", file, line, what.c_str());
  for (const std::string& t : Traces()) std::printf("    while checking: %s\n", t.c_str());
}

template <class T>
auto Printable(const T& v) {
  if constexpr (std::is_arithmetic_v<T>) return +v;
  else if constexpr (std::is_pointer_v<T>) return reinterpret_cast<const void*>(v);
  else return v;
}

template <class A, class B>
bool Equal(const char* file, int line, const char* as, const char* bs, const A& a, const B& b) {
  if (a == b) return true;
  std::ostringstream s;
  s << as << " == " << bs << " failed: " << Printable(a) << " against " << Printable(b);
  Fail(file, line, s.str());
  return false;
}

inline int RunAll() {
  int failedTests = 0;
  for (const Test& t : Tests()) {
    Failed() = false;
    t.body();
    std::printf("%s %s\n", Failed() ? "FAILED" : "ok    ", t.name);
    if (Failed()) ++failedTests;
  }
  std::printf("%d of %zu tests failed\n", failedTests, Tests().size());
  std::fflush(stdout);
  return failedTests == 0 ? 0 : 1;
}

}  // namespace live

#define LIVE_CONCAT2(a, b) a##b
#define LIVE_CONCAT(a, b) LIVE_CONCAT2(a, b)
#define LIVE_TEST(name)                                                      \
  static void name();                                                        \
  static live::Register LIVE_CONCAT(register_, name)(#name, name);           \
  static void name()
#define TRACE(what) live::Trace LIVE_CONCAT(trace_, __LINE__)(what)
#define EXPECT_EQ(a, b) live::Equal(__FILE__, __LINE__, #a, #b, (a), (b))
#define EXPECT_NE(a, b) \
  (((a) != (b)) ? true : (live::Fail(__FILE__, __LINE__, #a " != " #b " failed"), false))
#define EXPECT_TRUE(c) ((c) ? true : (live::Fail(__FILE__, __LINE__, #c " is false"), false))
#define EXPECT_FALSE(c) (!(c) ? true : (live::Fail(__FILE__, __LINE__, #c " is true"), false))
#define ASSERT_EQ(a, b) \
  if (!EXPECT_EQ(a, b)) return
#define ASSERT_NE(a, b) \
  if (!EXPECT_NE(a, b)) return
#define ASSERT_TRUE(c) \
  if (!EXPECT_TRUE(c)) return
