// The root command with its global options and --version, and the small commands of the frame:
// completion, config log, logs, hup and verify.
#include <cerrno>
#include <cstdint>

#include "client/connection/init_config.h"
#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/shared_functions.h"
#include "foundation/cli/completion.h"
#include "foundation/project/build_identity.h"
#include "foundation/text/case.h"
#include "platform/files.h"

namespace qv::commands {

using platform::OpenFlags;

namespace {

// Values of the frame commands' own flags. The parser fills them through the pointers given in
// RegisterRootCommands, and the run functions read them afterwards.
struct FrameOptions {
  bool version = false;
  std::string level;
  uint64_t transaction_id = 0;
  std::string file_out;
};

// One static instance, so the addresses handed to the flag sets stay valid until the process ends.
FrameOptions& Options() {
  static FrameOptions o;
  return o;
}

// Without --version the root command has nothing to run and returns an error. With it, the client
// line is printed before the server is asked, so it appears even when the server can't answer.
Error RunRoot(cli::Command& cmd, const cli::Args&) {
  if (!Options().version) return Error::New("Please choose a command.");
  if (Error err = Print(cmd.Out(), "Brenn Vantor Client Version: " + std::string(project::Version) + "; Built on " +
                                       formatDate(project::BuildDate) + "\n"))
    return err;
  Result<std::string> server = ServerVersion(Ctx());
  if (!server) return server.error();
  return Print(cmd.Out(), *server + "\n");
}

// Expects at least one word in args. Only "bash" selects the bash generator; any other word gets
// the fish script. A generator failure is reported on the error stream and the command still
// returns no error.
Error RunCompletion(cli::Command& cmd, const cli::Args& args) {
  const cli::Command& root = cmd.Root();
  const std::string& shell = args[0];
  Error err = shell == "bash" ? cli::GenBashCompletion(root, cmd.Out()) : cli::GenFishCompletion(root, cmd.Out(), true);
  if (err) cmd.Err() << "unable generate " << shell << " completion script: " << err.Message() << "\n";
  return {};
}

// Held in upper case, because RunConfigLog converts the given level before comparing.
constexpr std::string_view kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

Error RunConfigLog(cli::Command&, const cli::Args&) {
  connection::AttemptInitConfig(Ctx());
  auto client = Client();
  if (!client) return client.error();
  // Makes the check ignore case: "debug" becomes "DEBUG", matches the list and is sent in that
  // form.
  const std::string level = text::ToUpper(Options().level);
  // Catches a level that was given but is empty, using the wording for a missing flag.
  if (level.empty()) return Error::New("required flag(s) \"level\" not set");
  for (std::string_view known : kLevels)
    if (level == known) return (*client)->SetLogLevel(Ctx(), level);
  // Quotes the level as it was typed, not the upper-case form.
  return Errorf("Invalid log level '{}', must be one of 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'.", Options().level);
}

// Appends the report to path (created 0666 before the umask), closing it on every way out.
Error AppendToFile(const std::string& path, std::string_view report) {
  // Append mode keeps earlier reports in the file and adds the new one at the end.
  Result<int> opened = platform::OpenFile(path, OpenFlags::kReadWrite | OpenFlags::kCreate | OpenFlags::kAppend, 0666);
  if (!opened) return opened.error();
  const int fd = *opened;
  Error err;
  // A write may take only part of the data, so the loop drops what was written and goes on: if 4
  // of 10 bytes are taken, the next call starts at the fifth. It ends when nothing is left or an
  // error is kept.
  while (!report.empty() && !err) {
    Result<std::size_t> n = platform::Write(fd, report.data(), report.size(), path);
    // An interrupted call is no failure. err stays empty, so the same bytes are tried again.
    if (!n && ErrnoOf(n.error()) == EINTR) continue;
    if (!n) err = n.error();
    else report.remove_prefix(*n);
  }
  // The file is closed even after a failed write, but then the write error is the one returned. A
  // close error counts only when the writes succeeded.
  if (Error closed = platform::Close(fd, path); closed && !err) err = closed;
  return err;
}

// When all three texts are empty, only a short note is printed and file_out is neither created nor
// changed.
Error PrintReport(const git::GitBuilderRunRecordWithOutput& run, const std::string& file_out, std::ostream& out) {
  if (run.StdOut.empty() && run.StdErr.empty() && run.OtherError.empty()) return Print(out, "Nothing to report.\n");
  std::string report;
  // The job error section appears only when there is one, while the STDOUT and STDERR headings are
  // both written even if just one has text.
  if (!run.OtherError.empty()) report = "Job Errors:\n" + run.OtherError + "\n\n";
  report += "Job STDOUT:\n" + run.StdOut + "\n\nJob STDERR:\n" + run.StdErr + "\n";
  if (file_out.empty()) return Print(out, report);
  // A failed append returns here, so the "Recorded" line appears only once the whole report has
  // been written and the file closed.
  if (Error err = AppendToFile(file_out, report)) return err;
  return Print(out, "Recorded job logs in " + file_out + "\n");
}

Error RunLogs(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  // Zero is the flag's default, so a missing flag and an explicit 0 get the same answer.
  if (Options().transaction_id == 0)
    return Error::New("To retrieve logs, use the --transaction-id flag with a non-zero value.");
  auto run = (*client)->GitBuilderRunRecord(Ctx(), Options().transaction_id);
  if (!run) return run.error();
  // An absent record is replaced by an empty one, which PrintReport turns into "Nothing to
  // report."
  return PrintReport(run->value_or(git::GitBuilderRunRecordWithOutput{}), Options().file_out, cmd.Out());
}

// Success means that the server accepted the request; the message claims only that the reload was
// started.
Error RunHup(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  if (Error err = (*client)->Hup(Ctx())) return err;
  return Print(cmd.Out(), "Initiated configuration reload.\n");
}

// A refusal or a failed call comes back as the command's error, and otherwise the server's own
// message is printed.
Error RunVerify(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  auto answer = (*client)->VerifyAuth(Ctx());
  if (!answer) return answer.error();
  return Print(cmd.Out(), answer->Message + "\n");
}

constexpr std::string_view kCompletionLong =
    "To load completions:\n"
    "\n"
    "Bash:\n"
    "\n"
    "  $ source <(quvo completion bash)\n"
    "\n"
    "  # To load completions for each session, add this line to your ~/.bashrc:\n"
    "  source <(quvo completion bash)\n"
    "\n"
    "  # You may need to install the bash-completion package first.\n"
    "\n"
    "Fish:\n"
    "\n"
    "  $ quvo completion fish | source\n"
    "\n"
    "  # To load completions for each session, write the script to your completions folder:\n"
    "  $ quvo completion fish > ~/.config/fish/completions/quvo.fish\n";

}  // namespace

// Binds flags to their storage and attaches the run functions to commands found by their path in
// the tree. It must run before the command line is parsed, as the parser writes through the
// pointers set here.
void RegisterRootCommands(CommandTree& tree) {
  cli::Command& root = tree.Root();
  root.long_help = "Brenn Vantor administrative toolset.";
  root.run = RunRoot;
  connection::GlobalOptions& g = Globals();
  cli::FlagSet& global = root.PersistentFlags();
  global.String(&g.config_path, "config", 'c', "", "Path to config file");
  global.Bool(&Verbose(), "verbose", 'v', false, "Provide additional output");
  global.String(&g.output_format, "output-format", 'o', "human",
                "Specify the output format 'human' for human-readable output or 'json' for JSON-encoded output.");
  global.String(&g.address, "address", 'a', "",
                "The address of the remote server. If not specified, the VANTOR_ADDRESS environment variable is used.");
  global.Bool(&g.insecure_skip_verify, "insecure-ssl-skip-verify", 0, false,
              "If true, skip SSL certificate validation. This reduces the security that SSL normally provides.");
  // Belongs to the root command's own flags, not the persistent ones. Its short letter is a
  // capital V because the small one already means verbose.
  root.Flags().Bool(&Options().version, "version", 'V', false, "Show version number and quit");
  // Loads the server configuration; it leaves completion alone and ends the process when it fails.
  root.startup = [](cli::Command&) -> Error {
    // Gives back no error, so the hook can return an empty one.
    connection::InitConfig(Ctx());
    return {};
  };

  cli::Command& completion = tree.At("completion");
  completion.long_help = std::string(kCompletionLong);
  completion.disable_flags_in_use_line = true;
  completion.run = RunCompletion;

  cli::Command& log = tree.At("config log");
  log.Flags().String(&Options().level, "level", 0, "", "Log level. One of 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'.");
  // The parser's check covers a missing flag; RunConfigLog still has to handle an empty value.
  log.MarkRequired("level");
  log.run = RunConfigLog;

  cli::Command& logs = tree.At("logs");
  logs.example = "  quvo logs --transaction-id=6677\n  quvo logs --transaction-id=6677 --file-out=output.log\n";
  // The first 0 means no short letter, the second is the default that RunLogs rejects.
  logs.Flags().Uint64(&Options().transaction_id, "transaction-id", 0, 0, "The transaction id for which to retrieve logs.");
  // The empty default sends the report to the command's output instead of a file.
  logs.Flags().String(&Options().file_out, "file-out", 0, "", "Optional. Output to a file at this path.");
  logs.run = RunLogs;

  cli::Command& hup = tree.At("hup");
  hup.example = "  quvo hup\n";
  hup.run = RunHup;

  cli::Command& verify = tree.At("verify");
  verify.example = "  quvo verify\n";
  verify.run = RunVerify;
}

}  // namespace qv::commands
