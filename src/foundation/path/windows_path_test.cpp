#include "foundation/path/windows_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/path/host_path.h"
#include "platform/user_folders.h"

namespace qv::path {
namespace {

// Where the program runs on Windows, the host forms are these rules: there every case holds for them too.
const bool kOnWindows = platform::kPathSeparator == '\\';

struct SplitCase {
  const char* path;
  const char* clean;
  const char* dir;
  const char* base;
};

TEST(WindowsPath, CleanDirAndBaseKeepTheVolume) {
  const std::vector<SplitCase> cases = {
      // A drive's root is never lost or climbed over.
      {"C:\\", "C:\\", "C:\\", "\\"},
      {"C:\\..\\x", "C:\\x", "C:\\", "x"},
      {"C:\\a.txt", "C:\\a.txt", "C:\\", "a.txt"},
      {"c:/proj/../../other.txt", "c:\\other.txt", "c:\\", "other.txt"},
      {"C:\\a\\b\\", "C:\\a\\b", "C:\\a\\b", "b"},
      // A drive alone is its current folder, which ".." may leave.
      {"C:", "C:.", "C:.", "\\"},
      {"C:a.txt", "C:a.txt", "C:.", "a.txt"},
      {"C:a\\..", "C:.", "C:a", ".."},
      {"C:..\\x", "C:..\\x", "C:..", "x"},
      // A server's share is kept whole and stands for its root.
      {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x", "\\\\srv\\share\\", "x"},
      {"\\\\srv\\share\\x\\..", "\\\\srv\\share\\", "\\\\srv\\share\\x", ".."},
      {"//srv/share/a.txt", "\\\\srv\\share\\a.txt", "\\\\srv\\share\\", "a.txt"},
      {"\\\\srv\\share", "\\\\srv\\share", "\\\\srv\\share", "\\"},
      {"\\\\srv", "\\\\srv", "\\\\srv", "\\"},
      // Three separators make no server: the path is rooted on the current drive.
      {"\\\\\\x\\..\\y", "\\y", "\\", "y"},
      // Rooted on the current drive, and relative.
      {"\\etc\\..\\..\\base.txt", "\\base.txt", "\\", "base.txt"},
      {"a/./b//c\\", "a\\b\\c", "a\\b\\c", "c"},
      {"..\\a\\..\\..", "..\\..", "..", ".."},
      {"", ".", ".", "."},
      // A relative result that would begin with a drive, or with the system's object names, says it
      // is relative.
      {"a\\..\\c:x", ".\\c:x", ".", "c:x"},
      {"\\a\\..\\??\\c:\\x", "\\.\\??\\c:\\x", "\\.\\??\\c:", "x"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(WindowsClean(c.path), c.clean) << c.path;
    EXPECT_EQ(WindowsDir(c.path), c.dir) << c.path;
    EXPECT_EQ(WindowsBase(c.path), c.base) << c.path;
    if (kOnWindows) {
      EXPECT_EQ(HostClean(c.path), c.clean) << c.path;
      EXPECT_EQ(HostDir(c.path), c.dir) << c.path;
      EXPECT_EQ(HostBase(c.path), c.base) << c.path;
    }
  }
}

struct JoinCase {
  const char* dir;
  const char* name;
  const char* joined;
};

TEST(WindowsPath, JoinReadsNamesAsTheSystemDoes) {
  const std::vector<JoinCase> cases = {
      {"C:\\proj", "req.txt", "C:\\proj\\req.txt"},
      {"C:\\proj", "..\\..\\other.txt", "C:\\other.txt"},
      {"C:\\", "a.txt", "C:\\a.txt"},
      {"\\\\srv\\share", "..\\a.txt", "\\\\srv\\share\\a.txt"},
      // A name with a volume or a root of its own is not below the folder.
      {"C:\\proj", "D:\\x.txt", "D:\\x.txt"},
      {"C:\\proj", "\\etc\\base.txt", "\\etc\\base.txt"},
      {"C:\\proj", "/etc/base.txt", "\\etc\\base.txt"},
      {"C:\\proj", "D:x.txt", "D:x.txt"},
      {"C:\\proj", "\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      // A bare drive joins in its current folder.
      {"C:", "x.txt", "C:x.txt"},
      {"", "a\\..\\b", "b"},
      {"proj", "", "proj"},
      {"proj", "..\\c:x", ".\\c:x"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(WindowsJoin(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    if (kOnWindows) {
      EXPECT_EQ(HostJoin(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    }
  }
}

}  // namespace
}  // namespace qv::path
