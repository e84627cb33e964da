#include "store/executor/statement_log.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "foundation/text/duration.h"
#include "foundation/text/number.h"
#include "foundation/text/regex_options.h"

namespace qv::executor {
namespace {

// The start of the process as the writer's " m=" offsets count it.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

std::string ValueText(const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::kNull: return "<nil>";
    case db::Value::Kind::kInt64: return std::to_string(v.int64());
    case db::Value::Kind::kFloat64: return text::FormatFloatV(v.float64());
    case db::Value::Kind::kBool: return v.boolean() ? "true" : "false";
    case db::Value::Kind::kText: return "'" + v.text() + "'";
    case db::Value::Kind::kBytes: {
      std::string out = "[";
      for (size_t i = 0; i < v.bytes().size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(static_cast<unsigned char>(v.bytes()[i]));
      }
      return out + "]";
    }
    case db::Value::Kind::kTime: return v.time().String();
  }
  return "";
}

class FileQueryLog;

// The logs still open, drained when the process ends (static destruction).
class OpenLogs {
 public:
  ~OpenLogs();
  void Add(FileQueryLog* log) {
    std::lock_guard lock(mu_);
    logs_.push_back(log);
  }
  void Remove(FileQueryLog* log) {
    std::lock_guard lock(mu_);
    logs_.remove(log);
  }

 private:
  std::mutex mu_;
  std::list<FileQueryLog*> logs_;
};

OpenLogs& Registry() {
  static OpenLogs logs;
  return logs;
}

class FileQueryLog final : public QueryLog {
 public:
  FileQueryLog(int fd, time::Clock clock) : queue_(25), fd_(fd), clock_(std::move(clock)) {
    // Its own thread: the log's writer lives as long as the log, which Close joins.
    writer_ = std::thread([this] { Run(); });
  }
  ~FileQueryLog() override { Close(); }

  void Send(StatementLog record) override { queue_.Send(std::move(record)); }

  void Close() override {
    std::lock_guard lock(close_mu_);
    if (closed_) return;
    closed_ = true;
    queue_.Close();
    if (writer_.joinable()) writer_.join();
    Registry().Remove(this);
  }

 private:
  void Run() {
    while (std::optional<StatementLog> record = queue_.Recv()) {
      std::string text = FormatStatementLog(*record, clock_(), std::chrono::steady_clock::now());
      // Write errors of the log are ignored: the statement has run either way.
      const char* p = text.data();
      size_t left = text.size();
      while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
      }
    }
    ::close(fd_);
  }

  sync::Channel<StatementLog> queue_;
  int fd_;
  time::Clock clock_;
  std::thread writer_;
  std::mutex close_mu_;
  bool closed_ = false;
};

OpenLogs::~OpenLogs() {
  std::list<FileQueryLog*> logs;
  {
    std::lock_guard lock(mu_);
    logs.swap(logs_);
  }
  for (FileQueryLog* log : logs) log->Close();
}

}  // namespace

Result<std::shared_ptr<QueryLog>> StartQueryLogWriter(std::string_view path, log::LineLogger& log, time::Clock clock) {
  if (path.empty()) return std::shared_ptr<QueryLog>();
  std::string p(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Errorf("Could not open query log file {} for writing: {}", path,
                  NewPathError("open", path, errno).Message());
  }
  log.Printf("WARNING: the query log {} records the values bound to every statement, secrets included", path);
  log.Printf("Writing query logs to {}", path);
  Registry();  // constructed before the first log, so destroyed after the last
  auto queue = std::make_shared<FileQueryLog>(fd, std::move(clock));
  Registry().Add(queue.get());
  return std::shared_ptr<QueryLog>(queue);
}

std::string ReplaceArgs(std::string_view query, const sql::Args& args) {
  // The outer group is the whole placeholder of either form.
  static const RE2 placeholder(R"(((\?)|(\$\d+)))", text::Latin1Options());
  std::string out;
  re2::StringPiece input(query.data(), query.size());
  re2::StringPiece match;
  size_t counter = 0;
  const char* copied = query.data();
  while (RE2::FindAndConsume(&input, placeholder, &match)) {
    out.append(copied, static_cast<size_t>(match.data() - copied));
    copied = match.data() + match.size();
    size_t index = counter++;
    bool known = true;
    if (match[0] == '$') {
      std::int64_t n = std::strtoll(std::string(match.substr(1)).c_str(), nullptr, 10);
      known = n >= 1;
      index = known ? static_cast<size_t>(n - 1) : 0;
    }
    out += known && index < args.size() ? ValueText(args[index]) : "[unknown]";
  }
  out.append(copied, static_cast<size_t>(query.data() + query.size() - copied));
  return out;
}

std::string StatementId(std::string_view query) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(query.data()), static_cast<uInt>(query.size()));
  std::uint64_t n = crc;
  if (n == 0) return "0";
  std::string out;
  while (n > 0) {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    n /= 36;
  }
  return out;
}

StatementLog StartLog(std::string_view kind, std::string_view query, const sql::Args& args, const time::Clock& clock) {
  StatementLog r;
  r.text = ReplaceArgs(query, args);
  r.id = StatementId(query);
  r.start = clock();
  r.start_mono = std::chrono::steady_clock::now();
  r.kind = std::string(kind);
  return r;
}

void Write(StatementLog record, const sql::ExecResult* result, QueryLog& queue, const Error& err,
           const time::Clock& clock) {
  record.finish = clock();
  record.finish_mono = std::chrono::steady_clock::now();
  if (err) {
    record.err = err.Message();
  } else if (result) {
    record.rows = result->rows_affected;
    record.hasrows = true;
  }
  queue.Send(std::move(record));
}

std::string FormatStatementLog(const StatementLog& r, const time::Time& now,
                               std::chrono::steady_clock::time_point now_mono) {
  std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(r.finish_mono - r.start_mono).count();
  double since_start = std::chrono::duration<double>(now_mono - kProcessStart).count();
  std::string out = fmt::format("{} m={:+.9f}, {}, {}, {}\n", now.String(), since_start, r.kind, r.id, elapsed);
  out += "> ";
  for (char c : r.text) {
    out += c;
    if (c == '\n') out += "> ";
  }
  out += "\n> ";
  if (!r.err.empty()) {
    out += "error! " + r.err + "\n> ";
  } else if (r.hasrows) {
    out += fmt::format("{} rows, ", r.rows);
  }
  out += "finished in " + text::FormatDuration(elapsed) + "\n\n";
  return out;
}

}  // namespace qv::executor
