#include "redtool/member_name.h"

#include <cstring>

#include "library/plain_name.h"
#include "library/windows_names.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Characters a long name may hold but an 8.3 name may not.
bool IsLongOnly(unsigned char c) { return c == ' ' || std::strchr("+,;=[]", c) != nullptr; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string WindowsRefusal(const std::string& name) {
  if (const char* fault = PlainNameFault(name.c_str())) return fault;
  for (unsigned char c : name) {
    if (IsControl(c)) return "the name holds a control character";
    if (std::strchr("<>\"|?*", c) != nullptr) {
      return std::string("the name holds the character '") + static_cast<char>(c) +
             "', which Windows file names do not allow";
    }
  }
  if (WindowsWrittenName(name).empty()) return "the name is nothing but dots and blanks, which Windows drops";
  return "";
}

std::string WindowsWrittenName(const std::string& name) {
  return name.substr(0, WindowsNameLength(name.c_str()));
}

std::string MemberNameFault(const std::string& name) {
  if (std::string fault = WindowsRefusal(name); !fault.empty()) return fault;
  if (name.back() == '.') return "the name ends in a dot, which Windows drops";
  if (name.back() == ' ') return "the name ends in a blank, which Windows drops";
  return "";
}

std::string ShortNameFault(const std::string& name) {
  // 12 is 8 + 1 + 3. The parts are still measured below: ABCDEFGHI.TX has 12 characters but a base
  // of 9.
  if (name.size() > 12) return "the name is longer than 12 characters";
  for (unsigned char c : name) {
    if (c == ' ') return "the name holds a blank";
    if (IsLongOnly(c)) {
      return std::string("the name holds the character '") + static_cast<char>(c) +
             "', which 8.3 names do not allow";
    }
  }
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) {
    return "the name holds more than one dot";
  }
  size_t baseLength = dot == std::string::npos ? name.size() : dot;
  if (baseLength == 0) return "the name has nothing before its dot";
  if (baseLength > 8) return "the name has more than 8 characters before its dot";
  if (dot != std::string::npos && name.size() - dot - 1 > 3) {
    return "the name has more than 3 characters after its dot";
  }
  return "";
}

bool ShortNames::Taken(const std::string& name) const { return taken_.count(FoldCase(name)) > 0; }

void ShortNames::Take(const std::string& name) { taken_.insert(FoldCase(name)); }

std::string ShortNames::Map(const std::string& name) {
  // Leading dots and every blank go; the extension follows the last dot.
  std::string rest = name.substr(std::min(name.find_first_not_of('.'), name.size()));
  // "My Report.final.text" gives the base MYREPORTFINAL and the extension TEXT, cut to TEX, and so
  // MYREPO~1.TEX if that is free.
  size_t dot = rest.rfind('.');
  std::string base, extension;
  for (size_t i = 0; i < rest.size(); i++) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c == ' ' || (c == '.' && i != dot)) continue;
    if (i == dot) continue;
    char kept = IsLongOnly(c) ? '_' : Upper(static_cast<char>(c));
    (dot != std::string::npos && i > dot ? extension : base) += kept;
  }
  if (base.empty()) return "";
  if (extension.size() > 3) extension.resize(3);
  const std::string tailExtension = extension.empty() ? "" : "." + extension;
  for (unsigned n = 1; n < 1000000;) {
    const std::string number = std::to_string(n);
    // The number takes its room from the base: 6 characters stay beside "~1", 5 beside "~10" and 1
    // beside "~999999", the last the loop tries.
    const std::string cut = base.substr(0, std::min(base.size(), 7 - number.size()));
    // Names are taken and never given back, so the numbers below next are
    // taken for good: a run of names alike is walked once in all, not once
    // a name.
    unsigned& next = next_[std::to_string(number.size()) + ":" + cut + tailExtension];
    // The key holds the width because cuts can coincide: ABCDEFGH cut for "~10" and ABCDE cut for
    // "~1" are both ABCDE, and with one entry between them ABCDE would skip free numbers.
    if (n < next) {
      n = next;
      continue;  // the width may have grown: the cut is made again
    }
    const std::string candidate = cut + "~" + number + tailExtension;
    // Moved on before the test, since the candidate is taken either way: already, or by this call.
    next = ++n;
    if (!Taken(candidate)) {
      Take(candidate);
      return candidate;
    }
  }
  return "";
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = Upper(c);
  return folded;
}
