// Log files and the fan-out writer: the mode of a new file, appending to an existing one, the open
// error's text, and a failed output stopping the writes after it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/log/file_writer.h"
#include "foundation/log/multi_writer.h"
#include "foundation/testing/creation_mask.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::log {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(OpenLogFile, CreatesWithMode0644UnderTheUmask) {
  testing::TempDir dir;
  struct Case {
    unsigned umask;
    unsigned want;
  };
  for (Case c : {Case{0, 0644}, Case{022, 0644}, Case{077, 0600}}) {
    SCOPED_TRACE(c.umask);
    const std::string path = dir / ("log-" + std::to_string(c.umask));
    {
      testing::WithUmask scope(c.umask);
      ASSERT_TRUE(OpenLogFile(path).ok());
    }
    platform::FileStatus st;
    ASSERT_FALSE(platform::Status(path, &st));
    EXPECT_EQ(st.mode & 07777, c.want);
  }
}

TEST(OpenLogFile, AppendsAndReportsTheOpenError) {
  testing::TempDir dir;
  const std::string path = dir.Write("server.log", "first\n");
  {
    auto w = OpenLogFile(path);
    ASSERT_TRUE(w.ok()) << w.error().Message();
    ASSERT_FALSE((*w)->Write("second\n"));
  }
  EXPECT_EQ(ReadFile(path), "first\nsecond\n");

  auto missing = OpenLogFile(dir / "no/such.log");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "no/such.log") + ": no such file or directory");
  auto folder = OpenLogFile(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().Message(), "open " + dir.path() + ": is a directory");
}

class RecordingWriter : public Writer {
 public:
  explicit RecordingWriter(Error fail = {}) : fail_(std::move(fail)) {}
  Error Write(std::string_view data) override {
    if (fail_) return fail_;
    out.append(data);
    return Error();
  }
  std::string out;

 private:
  Error fail_;
};

TEST(MultiWriter, WritesInOrderAndStopsAtAFailedOutput) {
  auto a = std::make_shared<RecordingWriter>();
  auto broken = std::make_shared<RecordingWriter>(Error::New("write /dev/full: no space left on device"));
  auto c = std::make_shared<RecordingWriter>();
  MultiWriter all({a, c});
  ASSERT_FALSE(all.Write("line\n"));
  EXPECT_EQ(a->out, "line\n");
  EXPECT_EQ(c->out, "line\n");

  MultiWriter stopped({a, broken, c});
  Error err = stopped.Write("next\n");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "write /dev/full: no space left on device");
  EXPECT_EQ(a->out, "line\nnext\n");
  EXPECT_EQ(c->out, "line\n");
}

}  // namespace
}  // namespace qv::log
