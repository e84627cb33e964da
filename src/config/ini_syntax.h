// The configuration file's syntax: sections, quoted subsections and key lines with the lexical
// rules of git's config files (comments, quoting, escapes, continuation lines, blank trimming).
// This layer knows no keys; the reader maps its items onto the key table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::config {

// One section header or one key line, in file order. Names are kept as written.
struct IniItem {
  int line = 0;                   // 1-based line where the header or the key begins
  std::string section;            // empty for a key before any section header
  bool has_subsection = false;    // [section "sub"], also with an empty sub
  std::string subsection;         // unescaped, case kept
  std::string key;                // empty for a section header
  std::optional<std::string> value;  // absent for a key written without "="

  bool IsHeader() const { return key.empty(); }
};

// Parses a whole file's text. A leading UTF-8 byte-order mark is skipped. Errors name the line:
// "bad config line N: ...". Section and key names take letters, digits, "-" and "_" (a key begins
// with a letter), a section name also ".".
Result<std::vector<IniItem>> ParseIni(std::string_view text);

// Reads and parses a file (the start-up check of the administrative program uses it). Errors of
// the file system read like "open PATH: no such file or directory". The file is read as a small file
// (io::ReadSmallFile): a device or a huge file fails, and a pipe is waited on with ctx.
Result<std::vector<IniItem>> ReadIniFile(const sync::Context& ctx, const std::string& path);

// Name comparison of the reader: case-insensitive, "-" the same as "_".
bool IniNameEqual(std::string_view a, std::string_view b);

}  // namespace qv::config
