#include "store/migration/command/database_command.h"

#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "config/configuration.h"
#include "config/ini_reader.h"
#include "config/loading.h"
#include "config/resolution.h"
#include "foundation/log/line_logger.h"
#include "foundation/log/logger.h"
#include "foundation/shutdown/stopper.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "store/sql/driver_names.h"

namespace qv::migration::command {
namespace {

struct Options {
  std::string config;
  std::string from;
  std::string to;
  bool verify = false;
  bool drop_all = false;
  bool unsafe = false;
};

Options& Opts() {
  static Options o;
  return o;
}

std::string LowerTrim(std::string_view s) {
  return text::AsciiLower(text::TrimSpace(s));
}

void DelayedPrintln(std::string_view text) {
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  log::StdLogger().Print(text);
}

Error ListenError(std::string_view network, std::string_view address, std::string_view op, int code) {
  return Errorf("listen {} {}: {}: {}", network, address, op, ErrnoText(code));
}

// The table-set run: prepare the target, copy, verify.
Error RunTableSet(const sync::Context& ctx, Migrator& m, MigratorStore& source, MigratorStore& target,
                  const schema::TableSet& set, bool sqlite_target) {
  TableNames tables;
  for (const std::string& t : set.TableNames())
    if (!ExcludedTables().count(t)) tables.push_back(t);
  const Options& o = Opts();
  if (!o.verify) {
    // What can fail without touching the target comes first, so that such a failure leaves it as it was.
    Result<std::shared_ptr<MigrationLog>> log = MigrationLog::Create();
    if (!log) return DoNotUseErrorWrapper(log.error());
    if (o.drop_all) {
      // Emptying first also removes the seeded rows and anything that references them, so a rerun with
      // --drop-all never trips over rows left by an earlier run.
      if (Error err = m.DropAll(ctx, source, target, sqlite_target, tables)) return DoNotUseErrorWrapper(err);
      if (Error err = m.DropMetadata(ctx, target, set))
        return DoNotUseErrorWrapper(Errorf("error dropping metadata: {}", err));
    } else {
      // Removing the seeded rows and probing for data happen in one transaction that a refusal rolls
      // back, so a refused run leaves the target as it was.
      Result<std::unique_ptr<MigratorTx>> tx = target.Begin(ctx);
      if (!tx) return DoNotUseErrorWrapper(tx.error());
      if (Error err = m.DropMetadata(ctx, **tx, set)) {
        IgnoreError((*tx)->Rollback(), "the emptying's error is the one reported");
        return DoNotUseErrorWrapper(Errorf("error dropping metadata: {}", err));
      }
      Error check = m.CheckTables(ctx, **tx, tables, set);
      if (const ErrTableExists* e = check.As<ErrTableExists>()) {
        IgnoreError((*tx)->Rollback(), "the refusal is the one reported");
        return Errorf("Migration cancelled: {}. Use the --drop-all flag to proceed anyway.",
                      fmt::format("table {} exists with data in destination database", e->Table));
      }
      if (Error err = (*tx)->Commit()) return DoNotUseErrorWrapper(err);
    }
    if (Error err = m.Prep(ctx, target, set)) return DoNotUseErrorWrapper(err);
    if (Error err = m.InsertData(ctx, source, target, tables, sqlite_target, std::move(*log)))
      return DoNotUseErrorWrapper(err);
  }
  DelayedPrintln("Verifying row counts...");
  if (Error err = m.VerifyDBRows(ctx, source, target, tables)) return DoNotUseErrorWrapper(err);
  log::StdLogger().Print("Verifying data integrity...");
  if (Error err = m.VerifyDBIntegrity(ctx, source, target, tables, sqlite_target)) return DoNotUseErrorWrapper(err);
  return {};
}

struct StoreCloser {
  StorePair* pair;
  ~StoreCloser() {
    // The run's outcome is decided and printed by now; a store that fails to close changes none of it.
    if (pair->target.store) IgnoreError(pair->target.store->Close(), "the run's outcome stands");
    if (pair->source.store) IgnoreError(pair->source.store->Close(), "the run's outcome stands");
  }
};

Error RunDatabase(cli::Command&, const cli::Args&) {
  Program& p = ProgramParts();
  const Options& o = Opts();
  Result<ValidKinds> kinds = ValidateArgs(o.from, o.to);
  if (!kinds) return kinds.error();
  Blocker blocker;  // closed after the stores: declared before them
  if (!o.unsafe) {
    Result<Blocker> b = ServiceRunningCheck(p.listen);
    if (!b) return b.error();
    blocker = std::move(*b);
  }
  Result<StorePair> main = p.migrator->GetConnections(p.ctx, kinds->from, kinds->to);
  if (!main) return DoNotUseErrorWrapper(main.error());
  StoreCloser close_main{&*main};
  if (Error err = RunTableSet(p.ctx, *p.migrator, *main->source.view, *main->target.view, schema::MainTableSet(),
                              kinds->sqlite_target))
    return err;
  auto c = config::GetConfig();
  if (!c) log::StdLogger().Fatal("no configuration");
  if (c->Server.UsageDataEnabled) {
    Result<StorePair> metrics = p.migrator->GetMetricsConnections(p.ctx, kinds->from, kinds->to);
    if (!metrics) return DoNotUseErrorWrapper(metrics.error());
    StoreCloser close_metrics{&*metrics};
    if (Error err = RunTableSet(p.ctx, *p.migrator, *metrics->source.view, *metrics->target.view,
                                schema::MetricsTableSet(), kinds->sqlite_target))
      return err;
  }
  DelayedPrintln("Data migration successful.");
  return {};
}

}  // namespace

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void Listener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Listener> ListenTCP(std::string_view network, std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Errorf("listen {} {}: address {}: missing port in address", network, address, address);
  std::string host(address.substr(0, colon));
  const std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The resolver keeps only the low 16 bits of a larger number: ":99999" would bind port 34463.
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
    const size_t digits = port.find_first_not_of('0');
    if (digits != std::string::npos && (port.size() - digits > 5 || std::stoul(port.substr(digits)) > 65535))
      return Errorf("listen {} {}: address {}: invalid port", network, address, port);
  }
  const bool wildcard = host.empty() || host == "0.0.0.0" || host == "::";

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 && host.empty()) {
    hints.ai_family = AF_INET;
    rc = ::getaddrinfo(nullptr, port.c_str(), &hints, &found);
  }
  if (rc != 0) return Errorf("listen {} {}: {}", network, address, ::gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, ::freeaddrinfo);

  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) return ListenError(network, address, "socket", errno);
  Listener l(fd);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (found->ai_family == AF_INET6 && wildcard) {
    // A wildcard address covers both families, so a server on any local address is found.
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) return ListenError(network, address, "bind", errno);
  if (::listen(fd, SOMAXCONN) != 0) return ListenError(network, address, "listen", errno);
  return l;
}

Result<ValidKinds> ValidateArgs(std::string_view from, std::string_view to) {
  auto normal = [](std::string_view s) {
    std::string k = LowerTrim(s);
    if (k == "sqlite3") return std::string(sql::kSqliteDriver);
    if (k == "postgres") return std::string(sql::kPostgresDriver);
    return k;
  };
  const std::string accepted = fmt::format("sqlite3,sqlite,{}", sql::kPostgresDriver);
  auto valid = [](const std::string& k) { return k == "sqlite3" || k == sql::kSqliteDriver || k == sql::kPostgresDriver; };
  ValidKinds out{normal(from), normal(to), false};
  if (!valid(out.from)) return Errorf("The 'from' argument must be one of: {}.", accepted);
  if (!valid(out.to)) return Errorf("The 'to' argument must be one of: {}.", accepted);
  if (out.from == out.to) return Error::New("The 'from' and 'to' arguments must not match.");
  out.sqlite_target = out.to == sql::kSqliteDriver;
  return out;
}

Result<Listener> ListenOn(const ListenFunc& listen, const std::string& address) {
  if (address.empty()) return Listener();
  Result<Listener> l = listen("tcp", address);
  if (!l) return Errorf("Error: Could not listen on {}; please stop Vantor if it is running: {}", address, l.error());
  return l;
}

Result<Blocker> ServiceRunningCheck(const ListenFunc& listen) {
  log::StdLogger().Print("Checking to make sure Vantor isn't running...");
  auto c = config::GetConfig();
  if (!c) log::StdLogger().Fatal("no configuration");
  Blocker b;
  Result<Listener> http = ListenOn(listen, c->HTTP.Listen);
  if (!http) return http.error();
  b.http = std::move(*http);
  Result<Listener> https = ListenOn(listen, c->HTTPS.Listen);
  if (!https) return https.error();
  b.https = std::move(*https);
  log::StdLogger().Print("Success. Vantor does not appear to be running.");
  return b;
}

Error DoNotUseErrorWrapper(const Error& err) {
  return WrapMessage(err, "The database migration has failed; do not use the target database: " + err.Message());
}

Program& ProgramParts() {
  static Program p;
  return p;
}

void InitConfig() {
  log::LineLogger& out = log::StdLogger();
  std::string path = Opts().config;
  if (path.empty()) {
    const char* env = std::getenv("DRAVIK_CONFIG");
    path = env && *env ? env : config::DefaultConfigFile();
  }
  struct stat st {};
  const bool have_status = ::stat(path.c_str(), &st) == 0;
  if (!have_status && errno == ENOENT)
    out.Fatalf(
        "The configuration file {} does not exist. Please specify a valid configuration file with the --config flag. "
        "Alternately, you may use the DRAVIK_CONFIG environment variable. If neither are specified, this tool will "
        "attempt to use the system default {}",
        path, config::DefaultConfigFile());
  ::setenv("DRAVIK_CONFIG", path.c_str(), 1);

  config::Configuration scratch;
  if (Error err = config::ReadFileWithEnvInto(ProgramParts().ctx, path, "VANTOR", scratch)) {
    const passwd* user = have_status ? ::getpwuid(st.st_uid) : nullptr;
    const group* grp = have_status ? ::getgrgid(st.st_gid) : nullptr;
    if (user && grp)
      out.Fatalf("The configuration file {} is not readable. It appears to be owned by {} with group access for {}. "
                 "Please ensure that you have membership in the group {}. Error: {}",
                 path, user->pw_gecos ? user->pw_gecos : "", grp->gr_name, grp->gr_name, err);
    out.Fatalf("The configuration file {} is not readable. Please ensure that you have the correct group membership "
               "to read this file. Error: {}",
               path, err);
  }
  static shutdown::Stopper stopper = shutdown::NewStopper();
  if (Error err = config::InitConfig(true, true, log::Default(), stopper, false, ProgramParts().ctx))
    out.Fatalf("Error initializing the configuration: {}", err);
}

std::unique_ptr<cli::Command> NewRootCommand(bool unsafe) {
  Options& o = Opts();
  auto root = std::make_unique<cli::Command>();
  root->use = "migrate";
  root->short_help = "JQD Data Migration Utility";
  root->long_help = "Brenn Vantor database migration utility.";
  root->run = [](cli::Command&, const cli::Args&) { return Error::New("Please choose a command."); };
  root->PersistentFlags().String(&o.config, "config", 'c', "", "Path to config file");
  // The configuration is read for every command but completion: the completion script needs none, and
  // the configuration's log lines would land in the script on standard output.
  root->startup = [](cli::Command& cmd) {
    if (cmd.Parent() == &cmd.Root() && cmd.Name() == "completion") return Error();
    InitConfig();
    return Error();
  };

  auto db = std::make_unique<cli::Command>();
  db->use = "database";
  db->short_help = "Migrate Brenn Vantor data from one database to another";
  db->long_help = fmt::format(
      "{0}\n"
      "\n"
      "Run it on the server's host with the server stopped. It copies the main database and, unless\n"
      "[Server] UsageDataEnabled is false, the metrics database, then compares every row of the copy\n"
      "with its source.\n"
      "\n"
      "It reads the server's configuration file (--config, else DRAVIK_CONFIG, else {1}):\n"
      "  [SQLite] Dir             the folder of the SQLite files (dravik.db and dravik-metrics.db);\n"
      "                           write it as an absolute path\n"
      "  [Postgres] URL           the main PostgreSQL database (postgres://user@host:port/name), needed\n"
      "                           in both directions; Password is its password\n"
      "  [Postgres] UsageDataURL  the metrics database; when empty, URL and Password serve; an address\n"
      "                           of its own takes UsageDataPassword\n"
      "  [HTTP] Listen, [HTTPS] Listen\n"
      "                           bound while it runs, to prove that the server is not running\n"
      "  [Server] DataDir         created, with the folders the server keeps in it\n"
      "\n"
      "--from and --to take sqlite3 (or sqlite) and postgresql (or postgres). A PostgreSQL target is\n"
      "an empty database that the URL's user owns, made for example with\n"
      "  CREATE DATABASE vantor OWNER vantor;\n"
      "migrate creates the tables. A target that holds data is refused; --drop-all first empties\n"
      "every table that migrate copies, in the target only. --verify copies nothing: it compares the\n"
      "two databases as they are.\n"
      "\n"
      "Each copy of a database writes its notes to a new file migrationNNNN in the current folder\n"
      "(mode 0600). A failed or interrupted run leaves the target partly filled: do not use it, and\n"
      "rerun it with --drop-all.",
      db->short_help, config::DefaultConfigFile());
  db->example = fmt::format(
      "  migrate database\n"
      "  migrate database --from=sqlite3 --to={0} --verify\n"
      "  migrate database --from=sqlite3 --to={0} --drop-all --config=/tmp/config",
      sql::kPostgresDriver);
  db->run = RunDatabase;
  db->Flags().String(&o.from, "from", 0, "sqlite3", "Database type to migrate from");
  db->Flags().String(&o.to, "to", 0, std::string(sql::kPostgresDriver), "Database type to migrate to");
  db->Flags().Bool(&o.verify, "verify", 0, false, "Verify migration only");
  db->Flags().Bool(&o.drop_all, "drop-all", 0, false, "Drop all existing data in target before migrating");
  if (unsafe) db->Flags().Bool(&o.unsafe, "unsafe", 0, false, "Do not check whether JQD is running");
  root->Add(std::move(db));
  return root;
}

}  // namespace qv::migration::command
