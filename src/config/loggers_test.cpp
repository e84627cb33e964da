// The server and audit loggers: what each Logging and AuditLog setting writes where (golden files in
// testdata/loggers, made with QV_UPDATE_GOLDEN=1 and read by eye), the fall-backs when files cannot be
// opened, the level reset, the access log format check and the audit logger's request attributes.
#include "config/loggers.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/configuration.h"
#include "foundation/log/common_handler.h"
#include "foundation/log/context_handler.h"
#include "foundation/log/levels.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/with_tz.h"
#include "platform/files.h"

namespace qv::config {
namespace {

namespace fs = std::filesystem;

using testing::StringWriter;

std::string SourceDir() {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR);
}

// The source tree as code positions name it: the compiler's own form of the path, absolute or
// relative to the build folder (a compile cache may rewrite it), taken from this file's name.
std::string CompiledSourceDir() {
  std::string self = __FILE__;
  const std::string tail = "/src/config/loggers_test.cpp";
  if (self.size() >= tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0)
    return self.substr(0, self.size() - tail.size());
  return SourceDir();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Captured standard streams, fixed time and zone, built-in files inside a temporary folder, and the
// process's logger put back afterwards.
struct Harness {
  Harness() : tz_(testing::kBerlinTZ) {
    setup_.stdout_writer = out_;
    setup_.stderr_writer = err_;
    setup_.server_log_file = dir_ / "builtin/dravik.log";
    setup_.audit_log_file = dir_ / "builtin/dravik-audit.log";
    setup_.clock = [] { return time::Time::Date(2024, 3, 5, 14, 7, 9, 123456789, time::Zone::Local()); };
    dir_.Mkdir("builtin");
    saved_ = log::Default();
  }
  ~Harness() { log::SetDefault(saved_); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  std::string Dir(std::string s) const {
    ReplaceAll(s, "{dir}", dir_.path());
    return s;
  }

  // Both streams and every file under the folder, with the folder, the source tree and line numbers
  // of code positions masked.
  std::string Captured() const {
    std::string all = "== stdout ==\n" + out_->out + "== stderr ==\n" + err_->out;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file()) files.push_back(e.path().generic_string());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) all += "== " + f + " ==\n" + ReadFile(f);
    ReplaceAll(all, dir_.path(), "$DIR");
    ReplaceAll(all, CompiledSourceDir(), "$SRC");
    RE2::GlobalReplace(&all, R"((\.cpp:)\d+)", R"(\1N)");
    RE2::GlobalReplace(&all, R"(("line":)\d+)", R"(\1N)");
    return all;
  }

  void ExpectGolden(const std::string& name) const {
    const std::string path = SourceDir() + "/src/config/testdata/loggers/" + name + ".golden";
    const std::string got = Captured();
    if (platform::EnvironmentValue("QV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << got;
    EXPECT_EQ(ReadFile(path), got) << "golden " << path;
  }

  testing::WithTZ tz_;
  testing::TempDir dir_;
  std::shared_ptr<StringWriter> out_ = std::make_shared<StringWriter>();
  std::shared_ptr<StringWriter> err_ = std::make_shared<StringWriter>();
  LoggerSetup setup_;
  std::shared_ptr<const log::Logger> saved_;
};

class Loggers : public ::testing::Test, public Harness {};

struct ServerCase {
  const char* name;
  const char* system_log;
  const char* level;
  const char* format;
  bool builtin_fails = false;
};

TEST_F(Loggers, ServerLoggerOutputsLevelsAndFormats) {
  const ServerCase cases[] = {
      {"empty_section", "", "", ""},
      {"stderr_and_file_structured_debug", "STDERR, {dir}/a.log", " debug ", "STRUCTURED"},
      {"unopenable_file_falls_back", "{dir}/missing/x.log", "Warning", "xml"},
      {"trace_json", "STDOUT", "TRACE", "json"},
      {"text_debug_stdout_and_file", "STDOUT,{dir}/b.log", "Debug", "TEXT"},
      {"builtin_file_unopenable", "", "warn", "text", true},
      {"every_file_fails_error_level", "{dir}/missing/a.log,{dir}/missing/b.log", "ERROR", "Json"},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;  // each case its own streams, folder and set-up state
    if (c.builtin_fails) fresh.setup_.server_log_file = fresh.dir_ / "gone/dravik.log";
    Configuration cfg = NewDefaultConfiguration();
    cfg.Logging.SystemLog = fresh.Dir(c.system_log);
    cfg.Logging.SystemLogLevel = c.level;
    cfg.Logging.SystemLogFormat = c.format;
    cfg.loadLogger(false, fresh.setup_);

    auto logger = log::Default();
    ASSERT_EQ(logger, cfg.ServerLogger());
    logger->Info("request served", {"path", "/pkg/a b", "status", 200});
    for (int i = 0; i < 2; ++i) logger->Debug("cache probe", {"key", "k1"});  // a repeat is dropped
    logger->Log({}, log::LevelTrace, "trace detail");
    logger->Error("upload failed", {"err", Error::New("disk full")});
    fresh.ExpectGolden(c.name);
  }
}

TEST_F(Loggers, LowerCaseStdoutIsAFileInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  Configuration cfg = NewDefaultConfiguration();
  cfg.Logging.SystemLog = "stdout";
  cfg.loadLogger(false, setup_);
  log::Default()->Info("hello");
  fs::current_path(before);
  EXPECT_EQ(out_->out, "");
  EXPECT_EQ(ReadFile(dir_ / "stdout"), "2024/03/05 14:07:09 INFO hello \n");
}

TEST_F(Loggers, CommandLineModeBuildsNothing) {
  Configuration cfg = NewDefaultConfiguration();
  cfg.Logging.SystemLog = Dir("{dir}/server.log");
  cfg.AuditLog.Enabled = true;
  cfg.AuditLog.AuditLog = Dir("{dir}/missing/audit.log");
  cfg.loadLogger(true, setup_);
  EXPECT_FALSE(cfg.loadAuditLogger(true, setup_));
  EXPECT_EQ(log::Default(), saved_);
  EXPECT_EQ(cfg.ServerLogger(), nullptr);
  EXPECT_EQ(cfg.AuditLogger(), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "server.log"));
  EXPECT_FALSE(setup_.InitialLevel());
}

TEST_F(Loggers, AppendsToAnExistingLogAndCopiesShareTheLogger) {
  const std::string path = dir_.Write("server.log", "earlier line\n");
  Configuration cfg = NewDefaultConfiguration();
  cfg.Logging.SystemLog = path;
  cfg.loadLogger(false, setup_);
  Configuration copy = cfg;
  EXPECT_EQ(copy.ServerLogger(), cfg.ServerLogger());
  copy.ServerLogger()->Warn("disk low");
  EXPECT_EQ(ReadFile(path), "earlier line\n2024/03/05 14:07:09 WARN disk low \n");
}

TEST_F(Loggers, ResetLoggerLevelWritesTheFirstLevelBack) {
  struct Case {
    const char* first;
    const char* reset;
  };
  const Case cases[] = {
      {"", "INFO"}, {"warn", "WARN"}, {" Error", "ERROR"}, {"DEBUG", "DEBUG"}, {"trace", "TRACE"}, {"loud", "INFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    LoggerSetup setup;
    setup.stdout_writer = setup.stderr_writer = std::make_shared<StringWriter>();
    setup.server_log_file = dir_ / "builtin/dravik.log";
    Configuration cfg = NewDefaultConfiguration();
    cfg.Logging.SystemLogLevel = c.first;
    cfg.loadLogger(false, setup);
    // A reload at another level does not move the recorded one.
    cfg.Logging.SystemLogLevel = "ERROR";
    cfg.loadLogger(false, setup);
    cfg.ResetLoggerLevel(setup);
    EXPECT_EQ(cfg.Logging.SystemLogLevel, c.reset);
    // What was written back is a level word the next set-up accepts without a warning.
    auto out = std::make_shared<StringWriter>();
    setup.stdout_writer = out;
    cfg.loadLogger(false, setup);
    EXPECT_EQ(out->out.find("invalid log level"), std::string::npos) << out->out;
  }
  Configuration never_loaded = NewDefaultConfiguration();
  never_loaded.Logging.SystemLogLevel = "DEBUG";
  LoggerSetup fresh;
  never_loaded.ResetLoggerLevel(fresh);
  EXPECT_EQ(never_loaded.Logging.SystemLogLevel, "INFO");
}

// Captures the process's logger at DEBUG, where the audit set-up reports; without times, as that
// logger stamps its own.
std::shared_ptr<StringWriter> CaptureDefault() {
  auto w = std::make_shared<StringWriter>();
  log::SetDefault(testing::CaptureLogger(w));
  return w;
}

void LogAuditedAction(const log::Logger& audit) {
  log::Context ctx = log::WithFields({}, log::AuthSlogFields(), {log::String("user", "ann")});
  ctx = log::WithFields(ctx, log::AuditSlogFields(), {log::String("action", "repo.create"), log::Int("id", 7)});
  for (int i = 0; i < 2; ++i)  // repeats are kept
    audit.Log(ctx, log::Level::kInfo, "audit", {"repo", "cran"});
  audit.Info("shortened", {log::Attr{"source", log::Value(log::Source{"void f()", "/build/src/app/handler.cpp", 31})}});
  audit.Debug("below the audit level");
}

struct AuditCase {
  const char* name;
  const char* audit_log;
  const char* format;
};

TEST_F(Loggers, AuditLoggerOutputsFormatsAndRequestAttributes) {
  const AuditCase cases[] = {
      {"audit_default_json", "", ""},
      {"audit_text_stderr_and_file", "STDERR ,{dir}/audit.log", " text"},
      {"audit_structured", "STDOUT", "structured"},
      {"audit_invalid_format", "STDOUT", "xml"},
  };
  for (const AuditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    auto reports = CaptureDefault();
    Configuration cfg = NewDefaultConfiguration();
    cfg.AuditLog.Enabled = true;
    cfg.AuditLog.AuditLog = fresh.Dir(c.audit_log);
    cfg.AuditLog.AuditLogFormat = c.format;
    ASSERT_FALSE(cfg.loadAuditLogger(false, fresh.setup_));
    ASSERT_NE(cfg.AuditLogger(), nullptr);
    EXPECT_NE(log::Default()->handler(), cfg.AuditLogger()->handler()) << "the audit logger is not installed";
    LogAuditedAction(*cfg.AuditLogger());
    fresh.err_->out += "== reports through the process logger ==\n" + reports->out;
    fresh.ExpectGolden(c.name);
  }
}

TEST_F(Loggers, AuditLoggerFailsOnAnUnopenableFile) {
  struct Case {
    const char* audit_log;
    bool builtin_fails;
    const char* want;
  };
  const Case cases[] = {
      {"STDOUT,{dir}/missing/a.log,{dir}/b.log", false,
       "could not open file '{dir}/missing/a.log' for audit log write: open {dir}/missing/a.log: no such file or "
       "directory"},
      {" , ", true,
       "could not open file '{dir}/gone/audit.log' for audit log write: open {dir}/gone/audit.log: no such file or "
       "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audit_log);
    if (c.builtin_fails) setup_.audit_log_file = dir_ / "gone/audit.log";
    Configuration cfg = NewDefaultConfiguration();
    auto earlier = std::make_shared<const log::Logger>(log::NewJSONHandler(out_));
    cfg.SetAuditLogger(earlier);
    cfg.AuditLog.Enabled = true;
    cfg.AuditLog.AuditLog = Dir(c.audit_log);
    Error err = cfg.loadAuditLogger(false, setup_);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), Dir(c.want));
    EXPECT_EQ(cfg.AuditLogger(), earlier);
    EXPECT_FALSE(fs::exists(dir_ / "b.log"));
  }
}

TEST(ValidateAccessLogFormat, AcceptsCommonAndCombinedInAnyCase) {
  struct Case {
    const char* in;
    const char* want;
    const char* err;
  };
  const Case cases[] = {
      {"common", "common", ""},
      {"Combined", "combined", ""},
      {"COMMON", "common", ""},
      {"apache", "", "invalid AccessLogFormat value apache, use \"common\" or \"combined\"."},
      {"", "", "invalid AccessLogFormat value , use \"common\" or \"combined\"."},
      {" combined", "", "invalid AccessLogFormat value  combined, use \"common\" or \"combined\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = ValidateAccessLogFormat(c.in);
    if (*c.err) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace qv::config
