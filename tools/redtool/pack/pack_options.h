// What create and installer were asked to do: the command line's words for
// the packing side, as plain records (filled by cli/command_line.cpp).
#pragma once
#include <string>
#include <vector>

#include "redtool/ansi_names.h"

// kCompressFast: compressed with the encoder's fast setting (kLh5Fast).
enum class PackMethod { kStore, kCompress, kCompressFast };

// create and installer.
struct PackOptions {
  PackMethod method = PackMethod::kCompress;
  bool writeCount = true;  // an installer's member count; a .RED file has none
  bool mapLongNames = true;  // false: --no-map refuses names that are not 8.3
  unsigned codePage = kDefaultCodePage;  // --codepage N: the ANSI code page names are written in
  std::string out;
  // --mapping FILE: where each member's path and name are recorded; empty: nowhere.
  std::string mappingFile;
  // FILE, PATH=NAME, a folder, or @LISTFILE, as given.
  std::vector<std::string> inputs;
  bool quiet = false;  // -q: nothing but warnings and faults
};

// What the installer's resource section carries in place of, or beside, the
// loader's own (pack/resources.h). All empty: the loader's image as it is.
struct ResourceOptions {
  std::string icon;                      // --icon: the images of INSTALLICON
  std::string uninstallIcon;             // --uninstall-icon: the images of UNINSTALLICON
  std::vector<std::string> versionInfo;  // --version-info KEY=VALUE, as given
  std::string versionLang;               // --version-lang LANG,CODEPAGE; empty: 0x0409,1252
  std::string manifest;                  // --manifest LEVEL; empty: no manifest
};

struct InstallerOptions {
  PackOptions pack;
  std::string loader;  // empty: the TARVEX.EXE that belongs to this redtool
  std::string engine;  // packed first, as the engine member
  std::string splash;  // packed right after the engine, as the splash member
  ResourceOptions resources;
  bool force = false;  // build even what the loader would refuse or mishandle
};
