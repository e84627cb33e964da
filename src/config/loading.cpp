#include "config/loading.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "config/ini_reader.h"
#include "config/key_table.h"
#include "config/server_options.h"
#include "foundation/log/line_logger.h"
#include "foundation/path/path.h"
#include "foundation/sync/task_group.h"
#include "foundation/text/quote.h"
#include "platform/files.h"
#include "platform/readiness.h"
#include "platform/signal_source.h"

namespace qv::config {
namespace {

std::mutex args_mu;
std::vector<std::string> process_args;
bool process_args_set = false;

std::shared_mutex current_mu;
std::shared_ptr<Configuration> current;

std::mutex hooks_mu;
std::vector<ReloadHook> hooks;

std::vector<std::string> ArgsFromSystem() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

std::string Absolute(const std::string& p) {
  if (path::IsAbs(p)) return path::Clean(p);
  Result<std::string> cwd = platform::WorkingDirectory();
  if (!cwd) return path::Clean(p);
  return path::Join(*cwd, p);
}

void TouchLastReload(Configuration& c) { c.SetLastReload(time::Now()); }

// The file named by the arguments: "-config" or "--config" followed by "=" and the path, or by
// the path as the next argument; the last one counts. "--config=" names the empty path, which
// leaves the choice to DRAVIK_CONFIG; a trailing "--config" names nothing.
std::optional<std::string> ConfigFromArgs(const std::vector<std::string>& args) {
  std::optional<std::string> found;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("-config", 0) != 0 && a.rfind("--config", 0) != 0) continue;
    if (size_t eq = a.find('='); eq != std::string::npos) {
      found = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      found = args[i + 1];
    }
  }
  return found;
}

}  // namespace

std::string DefaultConfigFile() { return "/etc/dravik/dravik." + std::string(kConfigExtension); }

void SetProcessArgs(std::vector<std::string> args) {
  std::lock_guard lock(args_mu);
  process_args = std::move(args);
  process_args_set = true;
}

std::vector<std::string> ProcessArgs() {
  {
    std::lock_guard lock(args_mu);
    if (process_args_set) return process_args;
  }
  return ArgsFromSystem();
}

Error LoadFromFile(Configuration& c, const std::string& given, const sync::Context& ctx) {
  const std::string abs = Absolute(given);
  platform::FileStatus st;
  if (Error err = platform::Status(abs, &st)) {
    return Errorf(
        "Could not load configuration file {}. Please ensure that the file exists and is readable by your user or "
        "group. {}",
        given, err.Message());
  }
  if (Error err = ReadFileWithEnvInto(ctx, abs, "VANTOR", c)) {
    return WrapMessage(err, fmt::format("Could not load configuration file {}. {}", given, err.Message()));
  }
  c.SetSourceFile(abs);
  return {};
}

Error Load(Configuration& c, bool require_file, bool cli_mode, const sync::Context& ctx) {
  TouchLastReload(c);
  const std::vector<std::string> args = ProcessArgs();
  if (auto named = ConfigFromArgs(args)) c.SetSourceFile(*named);
  if (c.SourceFile().empty()) {
    if (std::optional<std::string> env = platform::EnvironmentValue("DRAVIK_CONFIG")) c.SetSourceFile(*env);
  }
  if (!c.SourceFile().empty()) {
    if (Error err = LoadFromFile(c, c.SourceFile(), ctx)) return err;
  } else if (require_file) {
    return Errorf("No configuration loaded. Specify a configuration file using --config file.{}.", kConfigExtension);
  }
  if (!cli_mode) {
    std::string config_path = c.SourceFile();
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    Error err = ParseServerOptions(c, config_path, rest);
    if (config_path != c.SourceFile()) c.SetSourceFile(config_path);
    if (err) return err;
  }
  LocateEncryptedStrings(c);
  if (cli_mode) return {};
  c.loadLogger(cli_mode);
  if (c.AuditLog.Enabled) return c.loadAuditLogger(cli_mode);
  return {};
}

void LocateEncryptedStrings(Configuration& c) {
  for (const auto& s : Sections()) {
    for (const auto& k : s.keys) {
      if (k.type != KeyType::kEncryptedString) continue;
      if (s.kind == SectionKind::kRecord) {
        MemberAs<EncryptedString>(k, SectionRecord(c, s)).Location = std::string(s.name) + "." + std::string(k.member);
        continue;
      }
      for (const std::string& sub : s.names(c)) {
        MemberAs<EncryptedString>(k, s.find(c, sub)).Location =
            std::string(s.name) + "[\"" + sub + "\"]." + std::string(k.member);
      }
    }
  }
}

Error InitConfigCLI(bool require_file, bool cli_mode, std::shared_ptr<const log::Logger> logger,
                    const sync::Context& ctx) {
  auto c = std::make_shared<Configuration>(NewDefaultConfiguration());
  c->SetLogger(std::move(logger));
  if (Error err = Load(*c, require_file, cli_mode, ctx)) return err;
  c->Server.LauncherDir = path::Join(c->Server.DataDir, "launcher");
  SetConfig(std::move(c));
  return {};
}

void InitConfigNoFile(std::shared_ptr<const log::Logger> logger) {
  auto c = std::make_shared<Configuration>(NewDefaultConfiguration());
  c->SetLogger(std::move(logger));
  SetConfig(std::move(c));
}

void SetConfig(std::shared_ptr<Configuration> c) {
  std::unique_lock lock(current_mu);
  current = std::move(c);
}

std::shared_ptr<Configuration> GetConfig() {
  std::shared_lock lock(current_mu);
  return current;
}

void AddReloadHook(ReloadHook hook) {
  std::lock_guard lock(hooks_mu);
  hooks.push_back(std::move(hook));
}

void ClearReloadHooks() {
  std::lock_guard lock(hooks_mu);
  hooks.clear();
}

namespace {

void CopyList(const KeyRow& k, void* to, const void* from) {
  if (k.type == KeyType::kTextList) {
    MemberAs<std::vector<std::string>>(k, to) = MemberAs<std::vector<std::string>>(k, const_cast<void*>(from));
  } else if (k.type == KeyType::kFeatureFlags) {
    MemberAs<FeatureFlags>(k, to) = MemberAs<FeatureFlags>(k, const_cast<void*>(from));
  }
}

// A re-read appends a list key's items to what the list holds, so every reload would repeat the
// file's items. Lists start again from where the first reading started them: the built-in
// defaults, and for a subsection made from its template the template's list as the last loading
// left it (a subsection the re-read finds is filled in place and copies no template again).
void ResetListsToDefaults(Configuration& c, Configuration& last) {
  Configuration defaults = BuiltinDefaults();
  for (const SectionRow& s : Sections()) {
    if (s.kind == SectionKind::kRecord) {
      for (const KeyRow& k : s.keys)
        if (IsListType(k.type)) CopyList(k, SectionRecord(c, s), SectionRecord(defaults, s));
      continue;
    }
    const SectionRow* tmpl = s.template_name.empty() ? nullptr : FindSection(s.template_name);
    for (const std::string& sub : s.names(c)) {
      void* rec = s.find(c, sub);
      const void* start = s.find(defaults, sub);
      if (!start && tmpl) start = SectionRecord(last, *tmpl);
      for (const KeyRow& k : s.keys) {
        if (!IsListType(k.type)) continue;
        if (start) {
          CopyList(k, rec, start);
        } else {
          ClearList(k, rec);
        }
      }
    }
  }
}

}  // namespace

void ReloadConfig(bool wait_for_hooks) {
  std::shared_ptr<Configuration> old = GetConfig();
  // Nothing installed yet (a signal during start-up): nothing to reload.
  if (!old) return;
  // A value copy: maps, subsection records, optional values and lists get storage of their own,
  // since the reader writes into them while others read the installed record without a lock.
  auto copy = std::make_shared<Configuration>(*old);
  ResetListsToDefaults(*copy, *old);
  if (Error err = Load(*copy, false, false)) log::StdLogger().Printf("Error reloading configuration: {}", err.Message());
  SetConfig(copy);
  std::vector<ReloadHook> run;
  {
    std::lock_guard lock(hooks_mu);
    run = hooks;
  }
  auto task = [copy](const ReloadHook& hook) {
    return [hook, copy](const sync::Context&) {
      hook(copy);
      return Error();
    };
  };
  if (wait_for_hooks) {
    // Unbounded: the reload hooks, a handful, run side by side, so that none waits for another to end.
    sync::TaskGroup tasks(sync::Background(), {});
    for (auto& hook : run) tasks.Go(task(hook));
    IgnoreError(tasks.Wait(), "reload hooks report on their own");
  } else {
    // The listener goes back to its signals; the hooks end on their own, owned by the process.
    for (auto& hook : run) sync::ProcessTasks().Go(task(hook));
  }
}

namespace {

// The signal handler hands the signal to the listener through a pipe; one signal waits there
// while a reload runs, further ones are dropped.
int hangup_pipe[2] = {-1, -1};
std::atomic<bool> hangup_pending{false};

void OnHangup(int) {
  if (!hangup_pending.exchange(true)) {
    platform::WriteByteFromSignal(hangup_pipe[1], 1);
  }
}

}  // namespace

void StartHangupListener() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Where there is no hang-up signal, the configuration is reloaded only by a new start.
    if (platform::MakePipe(hangup_pipe)) return;
    if (platform::HandleHangup(OnHangup)) return;
    sync::ProcessTasks().Go([](const sync::Context& ctx) {
      // The end of the process tasks wakes the listener with a byte of its own.
      static std::atomic<bool> ending{false};
      // Static rather than on this stack, which a leak check at an exit that never joined the thread
      // does not look at.
      static std::function<bool()> unhook;
      unhook = sync::AfterFunc(ctx, [] {
        ending = true;
        platform::WriteByteFromSignal(hangup_pipe[1], 0);
      });
      for (;;) {
        char b;
        const Result<std::size_t> n = platform::Read(hangup_pipe[0], &b, 1, "");
        if (!n && ErrnoOf(n.error()) == EINTR) continue;
        if (!n || *n == 0 || ending) break;
        hangup_pending.store(false);
        ReloadConfig(false);
      }
      (void)unhook();
      return Error();
    });
  });
}

}  // namespace qv::config
