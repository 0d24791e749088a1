#include "redtool/cli/option_docs.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kWidth = 100;

// The names of a row, one by one: "-O,--to-stdout" gives -O and --to-stdout.
std::vector<std::string> Names(const OptionRow& row) {
  std::vector<std::string> names;
  std::string all = row.names;
  for (size_t at = 0; at <= all.size();) {
    const size_t end = std::min(all.find(',', at), all.size());
    names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// Runs of rows that a synopsis shows in one bracket: a group's neighbours, or
// a row alone.
std::vector<std::vector<const OptionRow*>> Brackets(Command command) {
  std::vector<std::vector<const OptionRow*>> runs;
  const char* group = nullptr;
  for (const OptionRow& row : OptionRows()) {
    if (!(row.commands & command)) continue;
    if (row.group != nullptr && group != nullptr && std::strcmp(row.group, group) == 0) {
      runs.back().push_back(&row);
    } else {
      runs.push_back({&row});
    }
    group = row.group;
  }
  return runs;
}

const CommandOperands& OperandsOf(Command command) {
  for (const CommandOperands& c : Commands()) {
    if (c.command == command) return c;
  }
  return Commands().front();
}

// The words of a synopsis: "[-0|-5|--fast]", "[--mapping FILE]", "-o OUT.RED".
std::vector<std::string> SynopsisWords(Command command) {
  std::vector<std::string> words;
  for (const auto& run : Brackets(command)) {
    std::vector<std::string> alternatives;
    for (const OptionRow* row : run) {
      std::string names = Joined(Names(*row), "|");
      if (row->value != nullptr) names += std::string(" ") + row->value;
      alternatives.push_back(names);
    }
    const OptionRow& first = *run.front();
    if (first.repeat == Repeat::kRequired) {
      words.push_back(Joined(alternatives, "|"));
    } else {
      words.push_back("[" + Joined(alternatives, "|") + "]" + (first.repeat == Repeat::kMany ? "..." : ""));
    }
  }
  words.push_back(OperandsOf(command).plain);
  return words;
}

// "-" as the manual page writes it.
std::string Roff(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// A value word in italics, its punctuation upright: "KEY = VALUE".
std::string RoffValue(const std::string& value) {
  std::string text;
  for (char c : value) {
    if (c == '=' || c == ',') {
      text += std::string(" ") + c + " ";
    } else {
      text += c;
    }
  }
  return text;
}

std::string CommandList(unsigned commands, const std::string& between) {
  std::vector<std::string> names;
  for (const CommandOperands& c : Commands()) {
    if (commands & c.command) names.push_back(CommandName(c.command));
  }
  return Joined(names, between);
}

}  // namespace

std::string Synopsis(Command command) {
  const std::string start = std::string("redtool ") + CommandName(command) + " ";
  std::string text, line = start;
  for (const std::string& word : SynopsisWords(command)) {
    if (line.size() > start.size() && line.size() + word.size() >= kWidth) {
      line.pop_back();
      text += line + "\n";
      line = std::string(start.size(), ' ');
    }
    line += word + " ";
  }
  line.pop_back();
  return text + line + "\n";
}

std::string UsageText(Command command) {
  std::string text = "usage: ";
  for (char c : Synopsis(command)) {
    text += c;
    if (c == '\n') text += "       ";
  }
  text.erase(text.size() - 7);
  return text;
}

std::string AllUsageText() {
  std::string text;
  for (const CommandOperands& c : Commands()) {
    std::string lines = UsageText(c.command);
    if (!text.empty()) lines.replace(0, 7, 7, ' ');
    text += lines;
  }
  return text;
}

std::string ReadmeSynopsis() {
  std::string text;
  for (const CommandOperands& c : Commands()) {
    for (char ch : Synopsis(c.command)) {
      if (text.empty() || text.back() == '\n') text += "    ";
      text += ch;
    }
  }
  return text;
}

std::string ManSynopsis() {
  std::string text;
  for (const CommandOperands& c : Commands()) {
    text += std::string(".B redtool ") + CommandName(c.command) + "\n";
    for (const auto& run : Brackets(c.command)) {
      const OptionRow& first = *run.front();
      if (first.repeat == Repeat::kRequired) {
        text += ".B " + Roff(first.names) + "\n.I " + first.value + "\n";
        continue;
      }
      std::vector<std::string> alternatives;
      for (const OptionRow* row : run) {
        for (const std::string& name : Names(*row)) alternatives.push_back(Roff(name));
      }
      const std::string close = first.repeat == Repeat::kMany ? " ]..." : " ]";
      if (first.value == nullptr) {
        text += ".RB [ " + Joined(alternatives, " | ") + close + "\n";
      } else {
        text += ".RB [ " + alternatives.front() + "\n.IR " + RoffValue(first.value) + close + "\n";
      }
    }
    text += std::string(".RB [ \\-\\- ]\n") + OperandsOf(c.command).roff + "\n.br\n";
  }
  return text + ".B redtool\n.RI [ COMMAND ]\n.B \\-\\-help\n|\n.B \\-\\-version\n";
}

std::string ManOptionHeadings() {
  std::vector<std::pair<std::string, unsigned>> headings;
  for (const OptionRow& row : OptionRows()) {
    const std::vector<std::string> names = Names(row);
    std::vector<std::string> rowHeadings;
    if (row.value != nullptr) {
      const std::string value = RoffValue(row.value);
      const size_t gap = value.find(' ');
      // .BI alternates bold and italic: the name, then " VALUE" (its
      // punctuation bold between the italic words); a heading for each
      // name ("-T ZONE", "--timestamps ZONE"), which the entry joins with .TQ.
      for (const std::string& name : names) {
        rowHeadings.push_back(".BI " + Roff(name) + " \" " + value.substr(0, gap) + "\"" +
                              (gap == std::string::npos ? "" : value.substr(gap)));
      }
    } else if (names.size() == 1) {
      rowHeadings.push_back(".B " + Roff(names[0]));
    } else {
      rowHeadings.push_back(".BR " + Joined([&] {
        std::vector<std::string> r;
        for (const std::string& n : names) r.push_back(Roff(n));
        return r;
      }(), " \", \" "));
    }
    for (const std::string& heading : rowHeadings) {
      bool merged = false;
      for (auto& [text, commands] : headings) {
        if (text == heading) {
          commands |= row.commands;
          merged = true;
        }
      }
      if (!merged) headings.emplace_back(heading, row.commands);
    }
  }
  std::string text;
  for (const auto& [heading, commands] : headings) {
    text += heading + "\t" + (commands == kAllCommands ? "" : CommandList(commands, " ")) + "\n";
  }
  return text;
}
