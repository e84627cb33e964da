// Shell file-name patterns as Go's path/filepath reads them (Match), and their expansion
// against the file system (Glob). '*' and '?' never match a slash; they do match a leading dot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::path {

// The "syntax error in pattern" sentinel; test with err.Is(ErrBadPattern()).
const Error& ErrBadPattern();

// Whether name matches all of pattern:
//   '*' any run of non-slash bytes, '?' one non-slash character, '[' ['^'] ranges ']' a class,
//   '\\' c the character c; in a class, c or lo-hi, with '\\' escaping.
// A malformed pattern gives ErrBadPattern, although a mismatch found before the bad part may
// give false without an error, as in Go.
Result<bool> Match(std::string_view pattern, std::string_view name);

// The paths matching pattern, sorted bytewise; no match gives an empty list. A malformed
// pattern is an error. As in Go, directories that cannot be read are skipped silently, and a
// pattern without meta characters gives itself when the path exists (not following a final
// symbolic link).
Result<std::vector<std::string>> Glob(std::string_view pattern);

}  // namespace qv::path
