/*
 * Turns version settings into the bytes of a version resource, and such bytes back into strings
 * and numbers. ReadVersionSettings checks the language first, then each string against the code
 * page it chose, and finally builds the resource once to measure it. BuildVersionResource nests
 * nodes through NodeWriter, whose Begin and End calls must pair like brackets. ReadVersionResource
 * walks the same tree downwards with ReadNode and ReadChildren. Bad settings throw, while a
 * malformed resource is described in the result's fault, next to whatever was read before it.
 */
#include "redtool/resources/version_info.h"

#include <cstdio>
#include <iterator>

#include "redtool/redtool_error.h"
#include "format/byte_order.h"
#include "redtool/resources/le_bytes.h"
#include "redtool/resources/utf16_text.h"
#include "redtool/shown_text.h"

const char* const kVersionKeys[9] = {
    "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright",
    "OriginalFilename", "ProductName",     "ProductVersion", "Comments",
};

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructureVersion = 0x00010000;
constexpr uint32_t kFixedSize = 52;
constexpr uint32_t kFileFlagsMask = 0x3F;   // VS_FFI_FILEFLAGSMASK
constexpr uint32_t kOsWindows32 = 0x0004;   // VOS__WINDOWS32: for 32-bit Windows, 95 and NT alike
constexpr uint32_t kTypeApplication = 1;    // VFT_APP
constexpr uint16_t kBinary = 0, kText = 1;  // wType
constexpr size_t kNodeHeaderSize = 6;
// wLength has 16 bits, so a longer node cannot state its own size.
constexpr uint32_t kLargestNode = 0xFFFF;

// The setting is the user's text: it is shown as every name is.
[[noreturn]] void Refuse(const std::string& text) { throw RedtoolError(ShownText(text), true); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A number in decimal, or in hexadecimal after 0x; at most 0xFFFF.
std::optional<uint16_t> ParseNumber(const std::string& text) {
  // A bare "0x" is too short to count as hexadecimal; it then fails the leading-zero test below.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // A leading zero of a decimal number would be read as hexadecimal by some
  // and as octal by others: only "0" itself may have one.
  if (digits.empty() || digits.size() > 5 || (!hex && digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) return std::nullopt;
    // Five digits at most keep this far from overflow (0xFFFFF at the largest), so the range test
    // can wait until after the loop. "0x0409" goes 0, 4, 64, 1033.
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// One to four decimal numbers of 0 to 65535 joined by dots.
std::optional<VersionNumber> ParseVersion(const std::string& text) {
  // Starts as zeros, so parts that are not given stay 0: "1.2" becomes 1.2.0.0.
  VersionNumber v{};
  size_t part = 0, at = 0;
  while (true) {
    const size_t dot = text.find('.', at);
    const std::string digits = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // A fifth number finds part at v.size() and is refused before v is written. Empty digits catch
    // an empty text, two dots in a row and a dot at the end. The limit of five digits keeps
    // std::stoul from throwing.
    if (part == v.size() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    const unsigned long value = std::stoul(digits);
    if (value > 0xFFFF) return std::nullopt;
    v[part++] = static_cast<uint16_t>(value);
    if (dot == std::string::npos) return v;
    at = dot + 1;
  }
}

// Sets info's language and code page together, after both have passed. A second comma ends up in
// the code page's text, where ParseNumber refuses it.
void ReadLanguage(const std::string& setting, VersionInfo& info) {
  const size_t comma = setting.find(',');
  const std::optional<uint16_t> language =
      comma == std::string::npos ? std::nullopt : ParseNumber(setting.substr(0, comma));
  const std::optional<uint16_t> codePage =
      comma == std::string::npos ? std::nullopt : ParseNumber(setting.substr(comma + 1));
  if (!language || !codePage) {
    Refuse("--version-lang " + setting +
           ": give LANG,CODEPAGE, two numbers of 0 to 65535 in decimal or in hexadecimal after "
           "0x, as 0x0409,1252 (US English, Windows-1252)");
  }
  // An empty text fits any code page the system can open, so this asks just whether the code page
  // is known.
  if (FitsCodePage(u"", *codePage) == CodePageFit::kUnknownCodePage) {
    Refuse("--version-lang " + setting + ": code page " + std::to_string(*codePage) +
           " is not one this system can convert text to (1200 is UTF-16, which holds every "
           "character)");
  }
  info.language = *language;
  info.codePage = *codePage;
}

std::string Hex4(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// Widens char by char, which is right for ASCII alone; it is used for the hexadecimal table key
// and the names of the strings.
std::u16string Ascii16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Writes nodes in order; each begins on a 32-bit boundary of the resource.
struct NodeWriter {
  std::vector<uint8_t> out;

  // Appends the header, key and value, and returns the node's start for End. Children are appended
  // afterwards by further Begin calls. The padding comes before start is taken, so it belongs to
  // no earlier sibling's length. For VS_VERSION_INFO the header and key with its NUL take 6 + 32 =
  // 38 bytes, the value begins at 40, and its 52 bytes end at 92.
  size_t Begin(const std::u16string& key, uint16_t type, const std::vector<uint8_t>& value,
               uint32_t valueLength) {
    PadTo(out, 4);
    const size_t start = out.size();
    AppendLe16(out, 0);  // wLength, set by End
    AppendLe16(out, valueLength);
    AppendLe16(out, type);
    for (char16_t c : key) AppendLe16(out, c);
    AppendLe16(out, 0);
    PadTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
    return start;
  }
  // Counts everything written since start, so it must come after the node's last child and before
  // the next sibling begins. A CompanyName of "Acme" has its value at 32 and ends at 42: wLength
  // is 42, and the next node begins 44 bytes after its start.
  void End(size_t start) { WriteLe16(out.data() + start, static_cast<uint16_t>(out.size() - start)); }
  void Leaf(const std::u16string& key, uint16_t type, const std::vector<uint8_t>& value,
            uint32_t valueLength) {
    End(Begin(key, type, value, valueLength));
  }
};

std::vector<uint8_t> FixedPart(const VersionInfo& info) {
  const VersionNumber none{};
  const VersionNumber& file = info.fileVersion ? *info.fileVersion : none;
  const VersionNumber& product = info.productVersion ? *info.productVersion : none;
  std::vector<uint8_t> fixed;
  for (uint32_t value :
       {kFixedSignature, kFixedStructureVersion, uint32_t{file[0]} << 16 | file[1],
        uint32_t{file[2]} << 16 | file[3], uint32_t{product[0]} << 16 | product[1],
        uint32_t{product[2]} << 16 | product[3], kFileFlagsMask, 0u, kOsWindows32,
        kTypeApplication, 0u, 0u, 0u}) {
    AppendLe32(fixed, value);
  }
  return fixed;
}

// ---- Reading ---------------------------------------------------------------

struct Node {
  size_t at = 0, end = 0;  // the node's bytes
  uint16_t valueLength = 0, type = 0;
  std::u16string key;
  size_t valueAt = 0, childrenAt = 0;
};

// The node at offset at, which must end by limit; fault says why not.
bool ReadNode(const std::vector<uint8_t>& b, size_t at, size_t limit, Node& node,
              std::string& fault) {
  // The limit must lie within b: the root is given b.size(), and a child the end of a parent that
  // has already passed these checks. The header must fit before its three fields are read.
  if (at + kNodeHeaderSize > limit) {
    fault = "a node at offset " + std::to_string(at) + " runs past its parent";
    return false;
  }
  const uint32_t length = ReadLe16(b.data() + at);
  node = Node{};
  node.at = at;
  node.end = at + length;
  node.valueLength = ReadLe16(b.data() + at + 2);
  node.type = ReadLe16(b.data() + at + 4);
  // A length below the header's size is refused too. ReadChildren depends on that: a child of
  // length 0 would leave its offset where it was and the loop would not end.
  if (length < kNodeHeaderSize || node.end > limit) {
    fault = "the node at offset " + std::to_string(at) + " is " + std::to_string(length) +
            " bytes long, past its parent's end";
    return false;
  }
  size_t p = at + kNodeHeaderSize;
  for (;; p += 2) {
    if (p + 2 > node.end) {
      fault = "the key of the node at offset " + std::to_string(at) + " has no NUL";
      return false;
    }
    const char16_t c = ReadLe16(b.data() + p);
    if (c == 0) break;
    node.key += c;
  }
  // Skips the key's NUL and rounds up to a multiple of 4. Offsets count from the start of b, as
  // the builder's padding does. In a root VS_VERSION_INFO the NUL is at 36, so the value is at (36
  // + 5) & ~3 = 40.
  node.valueAt = (p + 2 + 3) & ~size_t{3};
  // wValueLength counts code units for text and bytes for binary values, so a text value of 5
  // takes 10 bytes.
  const size_t valueBytes = node.type == kText ? 2u * node.valueLength : node.valueLength;
  node.childrenAt = (node.valueAt + valueBytes + 3) & ~size_t{3};
  if (node.valueAt + valueBytes > node.end) {
    fault = "the value of \"" + Utf16ToUtf8(node.key) + "\" runs past the node's end";
    return false;
  }
  return true;
}

// The children of parent, in order.
bool ReadChildren(const std::vector<uint8_t>& b, const Node& parent, std::vector<Node>& children,
                  std::string& fault) {
  children.clear();
  // A node without children has childrenAt at or past its end, which gives an empty list. Rounding
  // up the last child's end may also step past the parent's end, since that padding is not in the
  // parent's length.
  for (size_t at = parent.childrenAt; at < parent.end;) {
    Node child;
    if (!ReadNode(b, at, parent.end, child, fault)) return false;
    children.push_back(child);
    at = (child.end + 3) & ~size_t{3};
  }
  return true;
}

std::u16string TextValue(const std::vector<uint8_t>& b, const Node& node) {
  std::u16string text;
  for (size_t p = node.valueAt; p + 2 <= node.valueAt + 2u * node.valueLength; p += 2) {
    const char16_t c = ReadLe16(b.data() + p);
    // The NUL that the builder counts in the length is left out of the text.
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

VersionInfo ReadVersionSettings(const std::vector<std::string>& settings,
                                const std::string& languageSetting) {
  VersionInfo info;
  // Must come before the strings, which are checked against info.codePage below.
  if (!languageSetting.empty()) ReadLanguage(languageSetting, info);
  // One place for each key, by its index in kVersionKeys. This finds a key given twice even in
  // different case, and lets the strings be written in the keys' order whatever the order of the
  // settings.
  std::vector<std::optional<std::u16string>> values(std::size(kVersionKeys));
  for (const std::string& setting : settings) {
    // The first equals sign divides the setting, so the value may contain others.
    const size_t equals = setting.find('=');
    if (equals == std::string::npos) Refuse("--version-info " + setting + ": give KEY=VALUE");
    const std::string key = setting.substr(0, equals), value = setting.substr(equals + 1);
    size_t k = 0;
    while (k < std::size(kVersionKeys) && Lower(kVersionKeys[k]) != Lower(key)) k++;
    if (k == std::size(kVersionKeys)) {
      std::string known;
      for (const char* name : kVersionKeys) known += std::string(known.empty() ? "" : ", ") + name;
      Refuse("--version-info " + setting + ": no such key \"" + key + "\"; the keys are " + known);
    }
    const std::string canonical = kVersionKeys[k];
    // An empty value still fills its place, so giving the key again after "Comments=" is refused
    // as well.
    if (values[k]) Refuse("--version-info " + setting + ": " + canonical + " is given twice");
    const bool isFile = canonical == "FileVersion", isProduct = canonical == "ProductVersion";
    if (isFile || isProduct) {
      std::optional<VersionNumber> number = ParseVersion(value);
      if (!number) {
        Refuse("--version-info " + setting + ": a version is one to four numbers of 0 to 65535 "
               "joined by dots, as 1.2.0.15");
      }
      (isFile ? info.fileVersion : info.productVersion) = number;
    }
    // A version goes on to become a string too, with its text unchanged: "1.2" stays "1.2" while
    // the fixed part holds 1.2.0.0.
    std::optional<std::u16string> text = LocaleToUtf16(value);
    if (!text) {
      Refuse("--version-info " + setting + ": the value is not valid text in the locale's "
             "character set");
    }
    if (FitsCodePage(*text, info.codePage) != CodePageFit::kFits) {
      Refuse("--version-info " + setting + ": code page " + std::to_string(info.codePage) +
             " cannot hold every character of the value (choose another with --version-lang)");
    }
    values[k] = *text;
  }
  for (size_t k = 0; k < values.size(); k++) {
    if (values[k]) info.strings.emplace_back(kVersionKeys[k], *values[k]);
  }
  // Measured on the bytes themselves, because End cuts a longer length to 16 bits. The root
  // encloses all other nodes, so their lengths fit when the whole does.
  const size_t size = BuildVersionResource(info).size();
  if (size > kLargestNode) {
    Refuse("--version-info: the version information would take " + std::to_string(size) +
           " bytes, more than the 65535 its format can hold; shorten the values");
  }
  return info;
}

// Expects info as ReadVersionSettings returns it, within the size limit, which is not checked
// here. The string table and the translation are both made from the same language and code page,
// so they agree.
std::vector<uint8_t> BuildVersionResource(const VersionInfo& info) {
  NodeWriter w;
  const size_t root = w.Begin(u"VS_VERSION_INFO", kBinary, FixedPart(info), kFixedSize);
  const size_t stringInfo = w.Begin(u"StringFileInfo", kText, {}, 0);
  const size_t table = w.Begin(Ascii16(Hex4(info.language) + Hex4(info.codePage)), kText, {}, 0);
  for (const auto& [key, value] : info.strings) {
    std::vector<uint8_t> text;
    for (char16_t c : value) AppendLe16(text, c);
    AppendLe16(text, 0);
    // The length is in code units and includes the NUL: 5 for "Acme". The translation below is
    // binary and gives its length in bytes, 4.
    w.Leaf(Ascii16(key), kText, text, static_cast<uint32_t>(value.size() + 1));
  }
  w.End(table);
  w.End(stringInfo);
  const size_t varInfo = w.Begin(u"VarFileInfo", kText, {}, 0);
  std::vector<uint8_t> translation;
  AppendLe16(translation, info.language);
  AppendLe16(translation, info.codePage);
  w.Leaf(u"Translation", kBinary, translation, static_cast<uint32_t>(translation.size()));
  w.End(varInfo);
  w.End(root);
  return w.out;
}

VersionResourceRead ReadVersionResource(const std::vector<uint8_t>& b) {
  VersionResourceRead result;
  std::string& fault = result.fault;
  Node root;
  if (!ReadNode(b, 0, b.size(), root, fault)) return result;
  if (root.key != u"VS_VERSION_INFO") {
    fault = "its first key is \"" + Utf16ToUtf8(root.key) + "\", not \"VS_VERSION_INFO\"";
    return result;
  }
  // A root without a value is no fault: the version numbers then stay unset, which differs from
  // 0.0.0.0.
  if (root.valueLength != 0) {
    if (root.valueLength < kFixedSize || ReadLe32(b.data() + root.valueAt) != kFixedSignature) {
      fault = "its fixed part lacks the signature 0xFEEF04BD";
      return result;
    }
    const uint8_t* f = b.data() + root.valueAt;
    auto number = [](uint32_t high, uint32_t low) {
      return VersionNumber{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                           static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    };
    result.fileVersion = number(ReadLe32(f + 8), ReadLe32(f + 12));
    result.productVersion = number(ReadLe32(f + 16), ReadLe32(f + 20));
    result.fileFlags = ReadLe32(f + 28);
    result.fileOs = ReadLe32(f + 32);
    result.fileType = ReadLe32(f + 36);
  }
  // One vector for each level, because ReadChildren clears the one it fills: sharing one between
  // levels would empty a list that an outer loop is still walking.
  std::vector<Node> blocks, tables, entries;
  if (!ReadChildren(b, root, blocks, fault)) return result;
  for (const Node& block : blocks) {
    if (block.key == u"StringFileInfo") {
      if (!ReadChildren(b, block, tables, fault)) return result;
      for (const Node& table : tables) {
        if (!ReadChildren(b, table, entries, fault)) return result;
        VersionResourceRead::Table read{table.key, {}};
        for (const Node& entry : entries) read.strings.emplace_back(entry.key, TextValue(b, entry));
        result.tables.push_back(std::move(read));
      }
    } else if (block.key == u"VarFileInfo") {
      if (!ReadChildren(b, block, entries, fault)) return result;
      for (const Node& var : entries) {
        if (var.key != u"Translation") continue;
        // Takes whole groups of four bytes and ignores a shorter rest. The bytes 09 04 E4 04 give
        // 0x04E40409: language 0x0409 in the low half, code page 1252 in the high.
        for (size_t p = var.valueAt; p + 4 <= var.valueAt + var.valueLength; p += 4) {
          result.translations.push_back(ReadLe32(b.data() + p));
        }
      }
    }
  }
  return result;
}

std::string DottedVersion(const VersionNumber& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}
