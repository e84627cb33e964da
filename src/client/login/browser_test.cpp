#include "client/login/browser.h"

#include <gtest/gtest.h>

#include "client/login/login_test_support.h"
#include "client/login/seams.h"

namespace qv::login {
namespace {

using testing::CommandRecorder;

struct Launch {
  std::string program;
  std::vector<std::string> args;
};

TEST(OpenUrl, LauncherPerSystem) {
  const std::string addr = "https://idp.example/device?user_code=AB-CD&x=(1)";
  struct Case {
    std::string os;
    std::string uname;  // "-": uname cannot be run
    Launch launch;
  };
  std::vector<Case> cases = {
      {"darwin", "-", {"open", {addr}}},
      {"windows", "-", {"rundll32", {"url.dll,FileProtocolHandler", addr}}},
      {"linux", "6.1.0-18-amd64\n", {"xdg-open", {addr}}},
      {"linux", "-", {"xdg-open", {addr}}},
      {"linux",
       "5.15.153.1-Microsoft-standard-WSL2\n",
       {"cmd.exe", {"/c", "start", "https://idp.example/device?user_code=AB-CD^&x=^(1^)"}}},
      {"freebsd",
       "4.4.0-19041-microsoft\n",
       {"cmd.exe", {"/c", "start", "https://idp.example/device?user_code=AB-CD^&x=^(1^)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os + " " + c.uname);
    CommandRecorder rec;
    if (c.uname != "-") rec.outputs["uname"] = c.uname;
    Seams seams = DefaultSeams();
    seams.newCommand = rec.Factory();
    ScopedSeams scope(seams);
    BrowserStart got = openUrl(addr, c.os);
    EXPECT_TRUE(got.started);
    EXPECT_FALSE(got.err);
    ASSERT_FALSE(rec.seen.empty());
    const testing::RecordedCommand& last = rec.seen.back();
    EXPECT_TRUE(last.started);
    EXPECT_EQ(last.program, c.launch.program);
    EXPECT_EQ(last.args, c.launch.args);
    // uname is asked only where WSL is possible, and waited for.
    bool asked = rec.seen.size() == 2 && rec.seen[0].program == "uname" && !rec.seen[0].started &&
                 rec.seen[0].args == std::vector<std::string>{"-r"};
    EXPECT_EQ(asked, c.os != "darwin" && c.os != "windows");
  }
}

TEST(OpenUrl, OnlyWebAddressesReachTheLauncher) {
  for (const std::string addr : {"file:///etc/passwd", "javascript:alert(1)", "--help", "/tmp/x.html",
                                 "ms-settings:network", "https:///no-host", "", "http://bad host/"}) {
    CommandRecorder rec;
    rec.outputs["uname"] = "6.1.0\n";
    Seams seams = DefaultSeams();
    seams.newCommand = rec.Factory();
    ScopedSeams scope(seams);
    BrowserStart got = openUrl(addr, "linux");
    EXPECT_FALSE(got.started) << addr;
    EXPECT_TRUE(got.err) << addr;
    EXPECT_TRUE(rec.seen.empty()) << addr;
  }
  for (const std::string addr : {"http://127.0.0.1:8080/verify", "HTTPS://IDP.example/v"})
    EXPECT_TRUE(IsWebAddress(addr)) << addr;
}

TEST(OpenUrl, LauncherThatCannotStart) {
  CommandRecorder rec;
  rec.outputs["uname"] = "6.1.0\n";
  rec.start_errors["xdg-open"] = Error::New("exec: \"xdg-open\": executable file not found in $PATH");
  Seams seams = DefaultSeams();
  seams.newCommand = rec.Factory();
  ScopedSeams scope(seams);
  BrowserStart got = openUrl("https://idp/v", "linux");
  EXPECT_FALSE(got.started);
  EXPECT_TRUE(got.err);
}

TEST(EscapeForWindowsCommand, NothingIsReadAsACommand) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"https://idp/verify", "https://idp/verify"},
           {"https://idp/v?a=1&b=2", "https://idp/v?a=1^&b=2"},
           {"https://idp/v?a=1&calc.exe", "https://idp/v?a=1^&calc.exe"},
           {"https://idp/x|y<z>w^v", "https://idp/x^|y^<z^>w^^v"},
           {"https://idp/%PATH%!x!", "https://idp/^%PATH^%^!x^!"},
           {"https://idp/a b\"&c", "https://idp/a^%20b^%22^&c"},
           {"https://idp/\t\n\x7f\xc3\xa9", "https://idp/^%09^%0A^%7F^%C3^%A9"},
       })
    EXPECT_EQ(EscapeForWindowsCommand(c.in), c.out) << c.in;
}

TEST(ProcessCommand, RunsWithoutAShell) {
  Result<std::string> out = NewProcessCommand("echo", {"a;b", "$HOME", "`x`"})->Output();
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, "a;b $HOME `x`\n");

  Result<std::string> failed = NewProcessCommand("false", {})->Output();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "exit status 1");

  EXPECT_FALSE(NewProcessCommand("true", {})->Start());
}

// A program that cannot start is named in the launcher's own words, whichever way it was run.
TEST(ProcessCommand, AProgramThatCannotStartIsNamed) {
  const std::string missing = "qv-no-such-program-here";
  const std::string want = "exec: \"" + missing + "\": no such file or directory";
  struct Case {
    const char* how;
    Error err;
  } const cases[] = {
      {"Start", NewProcessCommand(missing, {})->Start()},
      {"Output", NewProcessCommand(missing, {})->Output().error()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err) << c.how;
    EXPECT_EQ(c.err.Message(), want) << c.how;
  }
}

}  // namespace
}  // namespace qv::login
