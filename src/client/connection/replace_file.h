// Replacing a file's whole content so that a reader or a crash sees either the old bytes or the new
// ones, never a mix: the bytes go to a temporary file in the same folder, which is synced and renamed
// over the file. A new file gets the mode asked for; what an existing one keeps is the caller's choice.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/io/read_file.h"
#include "foundation/sync/context.h"
#include "platform/files.h"
#include "platform/open_folder.h"

namespace qv::connection {

// The names of the copy of the old content that a write in place keeps beside the file until the new
// content is whole: NAME.old for a file of ReplaceFileIn (in a folder of the program's own), a name no user
// gives a backup of theirs for a key file of ReplaceFileWithMode.
inline constexpr std::string_view kCopySuffix = ".old";
inline constexpr std::string_view kKeyCopySuffix = ".old-while-written";

// What an existing regular file at the path keeps when its content is replaced.
enum class Existing {
  // Nothing: it ends with the mode asked for and the caller as its owner.
  kTakenOver,
  // Its owner, group and mode, as when it is truncated and written in place: a privileged caller writing
  // another account's file leaves it that account's. Where the replacement cannot be given the owner (a
  // caller without that privilege), the file is written in place instead.
  kKeepsOwnerAndMode,
};

// The file that a symbolic link at name in folder leads to: the folder holding it, opened once, and its
// name there, or for a file still missing the folder it would be made in and the name it would get. A
// link is followed only where it is the caller's own or its owner owns that file (or that folder) too,
// so a link another user placed cannot lead a privileged caller to make, read or replace a file of
// someone else's ("PATH is a link owned by another user than its target").
struct LinkTarget {
  platform::OpenFolder folder;
  std::string name;
};
Result<LinkTarget> OpenLinkTarget(const platform::OpenFolder& folder, const std::string& name);

// For a file the user keeps as part of a configuration, name in an open folder (the folder is the one
// opened, whatever its path leads to meanwhile): a symbolic link at name stays a link, followed where
// OpenLinkTarget lets it be, and the file it leads to is replaced in the folder that opened, keeping its
// owner and mode (Existing::kKeepsOwnerAndMode); a new file gets mode. The file is checked, made and
// renamed in that folder, so a folder swapped for a link meanwhile gains nothing.
// Where the replacement cannot be given the owner, the bytes are written over the old ones in place,
// with a copy of the old content beside the file ("NAME.old") until they are whole: read the file
// with ReadReplacedFile. On failure no temporary file is left and the old content stays readable;
// a process killed meanwhile leaves at most a temporary file beside it, which the next write removes:
// the caller holds a lock that every writer of the file takes.
Error ReplaceFileIn(const platform::OpenFolder& folder, const std::string& name, std::string_view bytes, unsigned mode);

// The whole content of a file that ReplaceFileIn writes (a link at path followed): the copy of its old
// content while one is there (a write in place is under way or was interrupted), else the file itself,
// read under rules. A copy that is not a regular file is refused ("read PATH.old: not a regular file").
// A reader that may meet a writer holds a lock the writer takes too, or it may read the file in the
// moment the copy is placed.
Result<std::string> ReadReplacedFile(const std::string& path, io::SmallFileRules rules = {},
                                     std::string_view copy_suffix = kCopySuffix);
// ReadReplacedFile for the file name of an open folder (a link at name followed where OpenLinkTarget
// lets it be, the file and its copy then read in the folder it opened).
Result<std::string> ReadReplacedFileIn(const platform::OpenFolder& folder, const std::string& name,
                                       io::SmallFileRules rules = {});

// For tests: called with the name of each step of a replacement once it is done ("checked",
// "temp-written", "renamed", "backup-placed", "half-written", "written", "truncated"), so that a test
// can change the folder or end the process there. No program sets it.
using ReplaceStepHook = std::function<void(std::string_view step)>;
void SetReplaceStepHookForTesting(ReplaceStepHook hook);

// For a key file: the path itself is replaced, so a symbolic link there becomes a new regular file and
// whatever it led to is left alone. Where the replacement cannot be given the kept owner, the key is
// written over in place with a copy of the old one beside it (NAME + kKeyCopySuffix) until it is whole,
// as ReplaceFileIn does: ReadReplacedFile with that suffix finds a whole key whenever the writer was killed,
// and a later write keeps that copy, not one of the cut file, until its own key is whole. Where the path cannot be replaced by a rename at all (it
// names a device or a pipe, such as /dev/stdout, or its folder does not let the caller create a file, nor
// so a copy), the bytes are written in place, a regular file cut to their length only after they are
// written, so it is never left empty; a named pipe without a reader is waited on until one comes or ctx is
// cancelled ("open PATH: context canceled").
Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, unsigned mode, Existing existing,
                          const sync::Context& ctx = sync::Background());

}  // namespace qv::connection
