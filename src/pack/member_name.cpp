/*
 * Decides which names may go into a library and which may be created on extraction, and prepares
 * names for both. The two fault functions return the reason as text, and an empty string means the
 * name passed. The rule for packing is the stricter one: a long name or one with blanks fails
 * MemberNameFault but passes ExtractNameFault.
 */
#include "pack/member_name.h"

#include <cstring>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string MemberNameFault(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + name + "\" is not a file name";
  if (name.size() > 12) return "the name is longer than 12 characters";
  // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so they are
  // accepted.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') return "the name holds a path separator";
    if (c == ':') return "the name holds a colon";
    if (IsControl(c)) return "the name holds a control character";
    if (c == ' ') return "the name holds a blank";
    // strchr also finds the terminating zero, so a zero byte would match here; the control check
    // above has to come first.
    if (std::strchr("\"*+,;<=>?[]|", c) != nullptr) {
      return std::string("the name holds the character '") + static_cast<char>(c) +
             "', which FAT file names do not allow";
    }
  }
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) {
    return "the name holds more than one dot";
  }
  size_t baseLength = dot == std::string::npos ? name.size() : dot;
  if (baseLength == 0) return "the name has nothing before its dot";
  if (baseLength > 8) return "the name has more than 8 characters before its dot";
  if (dot != std::string::npos) {
    // "ABC.HTML" has its dot at 3 and 8 characters, which leaves 8 - 3 - 1 = 4 and is refused.
    size_t extension = name.size() - dot - 1;
    if (extension == 0) return "the name ends in a dot";
    if (extension > 3) return "the name has more than 3 characters after its dot";
  }
  return "";
}

std::string ExtractNameFault(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + name + "\" is not a file name";
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') return "the name holds a path separator";
    if (c == ':') return "the name holds a colon";
    if (IsControl(c)) return "the name holds a control character";
  }
  return "";
}

std::string BaseName(const std::string& path) {
  // A path that ends in a slash gives an empty name, which MemberNameFault refuses.
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}
