#include "foundation/path/host_path.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/user_folders.h"

namespace qv::path {
namespace {

struct HostCase {
  const char* path;
  const char* dir;
  const char* base;
};

// A slash-form path as the system writes it: the results come back in its separators.
std::string Sys(std::string p) {
  for (char& c : p)
    if (c == '/') c = platform::kPathSeparator;
  return p;
}

TEST(HostPath, DirAndBaseSplitWhereTheSystemsNamesEnd) {
  const bool windows = platform::kPathSeparator == '\\';
  std::vector<HostCase> cases = {
      {"/a/b/req.txt", "/a/b", "req.txt"},
      {"req.txt", ".", "req.txt"},
      {"a//b/../c.txt", "a", "c.txt"},
      {"/req.txt", "/", "req.txt"},
  };
  if (windows) {
    cases.insert(cases.end(), {
                                  {"Z:\\w\\req\\req.txt", "Z:\\w\\req", "req.txt"},
                                  {"Z:\\w/req\\req.txt", "Z:\\w\\req", "req.txt"},
                                  {"\\\\server\\share\\req.txt", "\\\\server\\share\\", "req.txt"},
                                  {"req\\req.txt", "req", "req.txt"},
                                  // A drive's root stays the root, not the drive's current folder.
                                  {"C:\\a.txt", "C:\\", "a.txt"},
                                  {"C:\\*", "C:\\", "*"},
                                  {"C:a.txt", "C:.", "a.txt"},
                              });
  } else {
    cases.insert(cases.end(), {
                                  // A backslash is part of a name on POSIX.
                                  {"/w/req\\req.txt", "/w", "req\\req.txt"},
                                  // Two leading slashes are one root, as Dir has it.
                                  {"//a/b", "/a", "b"},
                              });
  }
  for (const HostCase& c : cases) {
    EXPECT_EQ(HostDir(c.path), Sys(c.dir)) << c.path;
    EXPECT_EQ(HostBase(c.path), c.base) << c.path;
  }
}

TEST(HostPath, JoinKeepsAbsoluteNamesAndCleansTheRest) {
  EXPECT_EQ(HostJoin("/w/req", "base.txt"), Sys("/w/req/base.txt"));
  EXPECT_EQ(HostJoin("/w/req", "../base.txt"), Sys("/w/base.txt"));
  EXPECT_EQ(HostJoin("/w/req", "/etc/base.txt"), Sys("/etc/base.txt"));
  if (platform::kPathSeparator == '\\') {
    EXPECT_EQ(HostJoin("Z:\\w\\req", "base.txt"), "Z:\\w\\req\\base.txt");
    EXPECT_EQ(HostJoin("Z:\\w\\req", "..\\base.txt"), "Z:\\w\\base.txt");
    EXPECT_EQ(HostJoin("Z:\\w\\req", "C:\\base.txt"), "C:\\base.txt");
    EXPECT_EQ(HostJoin("\\\\server\\share", "a.txt"), "\\\\server\\share\\a.txt");
    // ".." climbs no higher than the drive's root.
    EXPECT_EQ(HostJoin("C:\\proj", "..\\..\\other.txt"), "C:\\other.txt");
    EXPECT_EQ(HostJoin("Z:\\w\\req", "\\etc\\base.txt"), "\\etc\\base.txt");
  }
}

TEST(HostPath, CleanByTheSystemsRules) {
  std::vector<std::pair<const char*, const char*>> cases;
  if (platform::kPathSeparator == '\\') {
    cases = {{"Z:\\w\\x\\..\\keys\\", "Z:\\w\\keys"},
             {"Z:/w\\.\\keys", "Z:\\w\\keys"},
             {"\\\\server\\share\\x\\..", "\\\\server\\share\\"},
             // Neither a drive's root nor a share's is lost or climbed over.
             {"C:\\", "C:\\"},
             {"C:\\..\\x", "C:\\x"},
             {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x"}};
  } else {
    cases = {{"/w/x/../keys/", "/w/keys"}, {"//w/./keys", "/w/keys"}, {"/w/x\\..", "/w/x\\.."}};
  }
  for (const auto& [path, clean] : cases) EXPECT_EQ(HostClean(path), clean) << path;
}

}  // namespace
}  // namespace qv::path
