#include "foundation/path/glob.h"

#include <algorithm>

#include "foundation/path/dir_names.h"
#include "foundation/path/path.h"
#include "foundation/text/utf8.h"
#include "platform/files.h"

namespace qv::path {

const Error& ErrBadPattern() {
  static const Error err = Error::New("syntax error in pattern");
  return err;
}

namespace {

struct Chunk {
  bool star;
  std::string_view chunk;
  std::string_view rest;
};

// The next segment of pattern: a run of non-star terms, possibly preceded by stars.
Chunk ScanChunk(std::string_view pattern) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool in_range = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    switch (pattern[i]) {
      case '\\':
        // A trailing backslash is reported by MatchChunk.
        if (i + 1 < pattern.size()) ++i;
        break;
      case '[':
        in_range = true;
        break;
      case ']':
        in_range = false;
        break;
      case '*':
        if (!in_range) return {star, pattern.substr(0, i), pattern.substr(i)};
        break;
      default:
        break;
    }
  }
  return {star, pattern, {}};
}

struct ChunkMatch {
  bool ok = false;
  bool bad = false;
  std::string_view rest;  // of the name, after the match
};

// One possibly escaped character of a class; false for a malformed one.
bool GetEsc(std::string_view& chunk, char32_t& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  auto d = text::DecodeRune(chunk);
  r = d.rune;
  chunk.remove_prefix(d.size);
  if (d.rune == text::kRuneError && d.size == 1) return false;
  return !chunk.empty();
}

// Whether chunk (single-character terms only) matches the start of s. After a mismatch the rest
// of the chunk is still parsed, so that a malformed class is reported.
ChunkMatch MatchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    failed = failed || s.empty();
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          auto d = text::DecodeRune(s);
          r = d.rune;
          s.remove_prefix(d.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int ranges = 0;
        for (;;) {
          if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          char32_t lo = 0, hi = 0;
          if (!GetEsc(chunk, lo)) return {false, true, {}};
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (!GetEsc(chunk, hi)) return {false, true, {}};
          }
          match = match || (lo <= r && r <= hi);
          ++ranges;
        }
        failed = failed || match == negated;
        break;
      }
      case '?':
        if (!failed) {
          failed = s[0] == '/';
          s.remove_prefix(text::DecodeRune(s).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return {false, true, {}};
        [[fallthrough]];
      default:
        if (!failed) {
          failed = chunk[0] != s[0];
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return {};
  return {true, false, s};
}

// Appends the entries of dir that match the single-element pattern; unreadable or non-directory
// dirs add nothing.
Error GlobDir(const std::string& dir, std::string_view pattern, std::vector<std::string>& matches) {
  auto names = ReadDirNames(dir);
  if (!names) return Error();
  for (const auto& n : *names) {
    auto m = Match(pattern, n);
    if (!m) return m.error();
    if (*m) matches.push_back(Join(dir, n));
  }
  return Error();
}

// Whether every chunk of pattern parses, not only those up to the first mismatch.
bool ValidPattern(std::string_view pattern) {
  while (!pattern.empty()) {
    Chunk c = ScanChunk(pattern);
    if (MatchChunk(c.chunk, {}).bad) return false;
    pattern = c.rest;
  }
  return true;
}

// Bounds the number of directory levels that hold meta characters (Go's guard against a
// pattern of many slashes).
constexpr size_t kMaxGlobDepth = 10000;

Result<std::vector<std::string>> GlobPattern(std::string_view pattern) {
  // Every directory level below is a prefix of the pattern, so checking the whole pattern once
  // covers them, and a prefix has meta characters exactly when it reaches past the first one.
  if (!ValidPattern(pattern)) return ErrBadPattern();
  const size_t first_meta = pattern.find_first_of("*?[\\");
  if (first_meta == std::string_view::npos) {
    std::vector<std::string> found;
    platform::FileStatus st;
    std::string literal(pattern);
    if (!platform::LinkStatus(literal, &st)) found.push_back(std::move(literal));
    return found;
  }
  // Peel directory levels off the end while the directory part still has meta characters,
  // then expand from the top level down.
  std::vector<std::string_view> files;  // the last element of each level, deepest first
  std::string top;                      // the first directory without meta characters
  std::string_view p = pattern;
  for (;;) {
    if (files.size() == kMaxGlobDepth) return ErrBadPattern();
    size_t slash = p.rfind('/');
    std::string_view dir = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
    files.push_back(p.substr(dir.size()));
    if (dir.size() > 1) dir.remove_suffix(1);  // keep "/" itself
    if (dir.size() <= first_meta) {
      top = dir.empty() ? "." : std::string(dir);
      break;
    }
    p = dir;
  }
  std::vector<std::string> current{top};
  for (size_t level = files.size(); level-- > 0;) {
    std::vector<std::string> next;
    for (const auto& d : current)
      if (Error err = GlobDir(d, files[level], next)) return err;
    current = std::move(next);
  }
  return current;
}

}  // namespace

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) return name.find('/') == std::string_view::npos;
    ChunkMatch m = MatchChunk(c.chunk, name);
    // The last chunk must use up the name; otherwise a star may still find a later match.
    if (m.ok && (m.rest.empty() || !pattern.empty())) {
      name = m.rest;
      continue;
    }
    if (m.bad) return ErrBadPattern();
    bool advanced = false;
    if (c.star) {
      // Let the star take one more byte each time, never a slash.
      for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        ChunkMatch t = MatchChunk(c.chunk, name.substr(i + 1));
        if (t.ok) {
          if (pattern.empty() && !t.rest.empty()) continue;
          name = t.rest;
          advanced = true;
          break;
        }
        if (t.bad) return ErrBadPattern();
      }
    }
    if (!advanced) return false;
  }
  return name.empty();
}

Result<std::vector<std::string>> Glob(std::string_view pattern) {
  auto matches = GlobPattern(pattern);
  // Go sorts within each directory only; "a-b/x" and "a/x" then come out in directory order.
  if (matches) std::sort(matches->begin(), matches->end());
  return matches;
}

}  // namespace qv::path
