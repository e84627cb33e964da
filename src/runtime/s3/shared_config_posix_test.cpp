// The credential chain's files when they have no end: a link to /dev/zero and a named pipe without a
// writer, POSIX objects (the NUL device of Windows is empty).
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "runtime/s3/shared_config.h"

namespace qv::s3 {
namespace {

TEST(SharedConfig, EndlessFilesAndPipesWithoutAWriterEndInAnError) {
  qv::testing::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto [cancelled, cancel] = sync::WithCancel(sync::Background());
  cancel();
  struct Case {
    std::map<std::string, std::string> env;  // the file's variable holds FILE
    bool read_at_fetch;                       // a token file is read when credentials are fetched
    std::string prefix;                       // of the error, before the reading error
  };
  const Case cases[] = {
      {{{"AWS_SHARED_CREDENTIALS_FILE", "FILE"}}, false, ""},
      {{{"AWS_CONFIG_FILE", "FILE"}}, false, ""},
      {{{"AWS_WEB_IDENTITY_TOKEN_FILE", "FILE"}, {"AWS_ROLE_ARN", "arn:r"}, {"AWS_ENDPOINT_URL_STS", "http://127.0.0.1:1"}},
       true, "web identity token: "},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/c"}, {"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", "FILE"}},
       true, "container credentials: "},
  };
  for (const Case& c : cases) {
    for (const std::string& file : {std::string("/dev/zero"), fifo}) {
      SCOPED_TRACE(c.env.begin()->first + " " + file);
      std::map<std::string, std::string> env = c.env;
      env["HOME"] = dir.path();
      for (auto& [k, v] : env)
        if (v == "FILE") v = file;
      LoadOptions o;
      o.env = [&env](const std::string& n) -> std::optional<std::string> {
        auto it = env.find(n);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
      };
      // A pipe is waited on until the context ends, which here has ended already.
      const sync::Context ctx = file == fifo ? cancelled : sync::Background();
      o.ctx = ctx;
      const std::string want = c.prefix + (file == fifo ? "context canceled" : "read " + file + ": larger than 4MB");
      auto cfg = LoadSharedConfig(o);
      if (!c.read_at_fetch) {
        ASSERT_FALSE(cfg);
        EXPECT_EQ(cfg.error().Message(), want);
        continue;
      }
      ASSERT_TRUE(cfg) << cfg.error().Message();
      Result<Credentials> creds = cfg->credentials->Retrieve(ctx);
      ASSERT_FALSE(creds);
      EXPECT_EQ(creds.error().Message(), want);
    }
  }
}

}  // namespace
}  // namespace qv::s3
