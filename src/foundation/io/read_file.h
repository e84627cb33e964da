// The whole content of a small file (a configuration file, a key), with the operating system's
// error texts ("open PATH: ...", "read PATH: is a directory"). Secrets, keys and the token file are
// read with a bound and with the command's context, so that a path naming /dev/zero, a huge file or a
// pipe without a writer ends in an error rather than in an exhausted memory or an endless wait.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::io {

Result<std::string> ReadFile(const std::string& path);

// The most a secret, key, PEM or token file may hold: far beyond any real one, little enough to
// hold in memory.
inline constexpr size_t kSmallFileLimit = size_t{4} << 20;

struct SmallFileRules {
  size_t limit = kSmallFileLimit;
  // For the files the program keeps itself: a pipe or a device there (through a link, say) is refused
  // before a byte is read ("read PATH: not a regular file"); a folder fails as it does without this.
  bool regular_only = false;
  // For inputs a user names (bulk files, package lists): a character or block device is refused
  // before a byte is read ("read PATH: is a device"), while pipes and regular files are read.
  bool no_devices = false;
};

// The most an input file that a command reads whole may hold: files of many thousands of records
// fit, and what is held stays a small part of a machine's memory.
inline constexpr size_t kInputFileLimit = size_t{256} << 20;

// The failure of an input longer than limit: "read PATH: larger than 4MB".
Error TooLarge(const std::string& path, size_t limit);

// The whole content of path, at most rules.limit bytes: a longer file or an endless device fails
// with "read PATH: larger than 4MB". The open never blocks: a named pipe (or a shell's process
// substitution) is read once its writer comes, and the wait ends with ctx's error when ctx is
// cancelled first.
Result<std::string> ReadSmallFile(const sync::Context& ctx, const std::string& path, SmallFileRules rules = {});

// An input file that a command reads whole: at most kInputFileLimit bytes ("read PATH: larger than
// 256MB"), no device, and a pipe waited on with ctx as ReadSmallFile does.
Result<std::string> ReadInputFile(const sync::Context& ctx, const std::string& path);

// The same for a descriptor already open (standard input); errors name path. What the bytes pass
// through on their way is cleared, so a secret leaves no copy behind in freed memory.
Result<std::string> ReadSmallFd(const sync::Context& ctx, int fd, const std::string& path,
                                size_t limit = kSmallFileLimit);

// One line of fd: the bytes up to and including its line feed, or all that come before the end of
// input (then without one). More than limit bytes before the line feed fail with "read PATH: larger
// than 4MB". Nothing after the line is taken from an input that others read on: a file is read at its
// position and then only its line taken, a pipe is looked into before its line is taken, and only an
// input that cannot be looked into (a terminal) is read a byte at a time. When another program reading
// the same input takes bytes between the look and the read, what came is no whole line, and the read
// fails ("read PATH: another program is reading the same input: no line was read whole") rather than give
// part of a line or a false end of input. A pipe or a terminal is waited on with ctx.
Result<std::string> ReadSmallLine(const sync::Context& ctx, int fd, const std::string& path,
                                  size_t limit = kSmallFileLimit);

// For tests: hook(fd) runs in ReadSmallLine between the look at a line's bytes and their read, where
// another reader of the same input could take some of them; nullptr removes it.
void SetLineReadHookForTesting(std::function<void(int fd)> hook);

}  // namespace qv::io
