// The encrypt commands: encrypt, encrypt generate and encrypt rotate.
#include "commands/encrypt_commands.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>

#include "client/connection/replace_file.h"
#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "config/crypt/key.h"
#include "config/crypt/secure_random.h"
#include "config/encryption_setup.h"
#include "config/loading.h"
#include "config/storage_classes.h"
#include "foundation/io/read_file.h"
#include "foundation/io/stream.h"
#include "foundation/json/json.h"
#include "foundation/text/case.h"
#include "foundation/text/hex.h"
#include "foundation/text/strings.h"
#include "platform/files.h"
#include "runtime/storage/storage_class_server.h"
#include "runtime/chunks/store_chunk_notifier.h"
#include "runtime/chunks/store_chunk_waiter.h"

namespace qv::commands {

namespace {

struct EncryptOptions {
  std::string file_out;  // encrypt generate --file-out
  bool quiet = false;    // encrypt rotate --quiet, -q
};

// One instance for the whole process: the flags write through pointers into it, and the handlers
// read it after parsing.
EncryptOptions& Options() {
  static EncryptOptions o;
  return o;
}

// Used whole by the prompt and without its first sentence by RotateDetails, which cuts after the
// first ". ". The opening sentence must therefore end with a full stop and a space and hold no
// earlier ". ".
constexpr std::string_view kRotateWarning =
    "This command will rotate the encryption key. Encrypted values in the database will be rotated to use the new "
    "key. Encrypted values in the configuration file will need to be manually updated. All existing API tokens "
    "will not work after rotating the encryption key and new ones will need to be generated after the rotation.";

constexpr std::string_view kNewKeyLine =
    "A new JQD encryption key was saved to /persistent/encryption/dravik.key at the [Storage].Persistent location.\n";

// Appears only in the help examples; no key is read from or written to this path by the code here.
constexpr std::string_view kKeyFile = "/var/lib/dravik/dravik.key";

// The warning without its first sentence.
std::string_view RotateDetails() { return kRotateWarning.substr(kRotateWarning.find(". ") + 2); }

// The answer to the rotation's question is one line: far longer than any answer, and short enough that
// an endless input is refused at once.
constexpr size_t kAnswerLimit = size_t{4} << 10;

// Bytes up to and including the first line feed; an end of input before it is an error.
Result<std::string> ReadLine(const sync::Context& ctx, int fd) {
  // A line that comes back without its line feed means the input ended early, so a bare "yes"
  // gives EOF and not an answer. Errors of the read itself pass through unchanged.
  Result<std::string> line = io::ReadSmallLine(ctx, fd, "/dev/stdin", kAnswerLimit);
  if (line && !line->ends_with('\n')) return io::Eof();
  return line;
}

Error RunEncrypt(cli::Command& cmd, const cli::Args&) {
  return EncryptConfigValue(*config::GetConfig(), STDIN_FILENO, cmd.Out());
}

// The key text is printed without a line feed, so redirecting standard output gives the same bytes
// as --file-out.
Error RunEncryptGenerate(cli::Command& cmd, const cli::Args&) {
  Result<std::string> key = NewKeyText();
  if (!key) return key.error();
  const std::string& path = Options().file_out;
  Error err = path.empty() ? Print(cmd.Out(), *key) : WriteKeyFile(path, *key, Ctx());
  // Clears the key text from this buffer whether or not the write succeeded; err was taken
  // beforehand, so the result is not affected.
  std::fill(key->begin(), key->end(), '\0');
  return err;
}

// The question comes before the client is made, so a declined rotation never contacts the server.
// Declining returns an empty Error, which counts as success; only a cancelled wait comes back from
// the question as a failure. With --quiet the question is skipped.
Error RunEncryptRotate(cli::Command& cmd, const cli::Args&) {
  if (!Options().quiet) {
    Result<bool> confirmed = ConfirmRotation(STDIN_FILENO, std::cout, Ctx());
    if (!confirmed) return confirmed.error();
    if (!*confirmed) return {};
  }
  auto client = Client();
  if (!client) return client.error();
  Result<operations::EncryptionResponse> rotated = (*client)->EncryptionKeyRotate(Ctx());
  if (!rotated) return rotated.error();
  // JSON output is the server's response alone, without the advice on restarting that
  // PrintRotation adds.
  if (JSONOutput()) {
    Result<std::string> doc = json::MarshalIndent(*rotated, "", "  ");
    if (!doc) return WrapMessage(doc.error(), "failed to marshal json: " + doc.error().Message());
    return Print(cmd.Out(), *doc + "\n");
  }
  return PrintRotation(cmd.Out(), *rotated);
}

}  // namespace

// Turns kKeySize random bytes into hexadecimal, two characters a byte, then parses that text as a
// key and returns the parsed key's own text. What is handed out has thus been accepted by the same
// parser that tests use to read it back. The temporary buffers are cleared on the way.
Result<std::string> NewKeyText() {
  std::string raw(crypt::kKeySize, '\0');
  Error err = crypt::FillSecureRandom(reinterpret_cast<uint8_t*>(raw.data()), raw.size());
  // If the random source failed, nothing is encoded. The error is returned only after raw has been
  // cleared, so the failing path clears it as well.
  std::string hex = err ? std::string() : text::HexEncode(raw);
  std::fill(raw.begin(), raw.end(), '\0');
  if (err) return err;
  auto key = crypt::NewKeyFromBytes(hex);
  // Cleared before the result is checked, so that a rejected key text does not stay in this buffer
  // either.
  std::fill(hex.begin(), hex.end(), '\0');
  if (!key) return key.error();
  return (*key)->HexString();
}

// The order matters: storage settings are checked, the storage opened and the key set up before
// anything is read from in_fd. A failure in those steps leaves the input unread and out empty.
Error EncryptConfigValue(config::Configuration& cfg, int in_fd, std::ostream& out,
                         const config::SetupEnvironment& env) {
  if (Error err = config::StorageConfigurations(cfg).Validate()) return err;
  // The key is read and written whole, so the chunk adapters are never initialised.
  auto waiter = std::make_shared<chunks::StoreChunkWaiter>();
  auto notifier = std::make_shared<chunks::StoreChunkNotifier>();
  auto persistent = storage::GetStorageServer(Ctx(), cfg, "persistent", cfg.Storage.Persistent, waiter, notifier);
  if (!persistent) return persistent.error();
  // True only when this call made the key, which decides below whether the saved-key notice is
  // printed. An existing or environment key gives false.
  Result<bool> created = config::SetupEncryption(cfg, Ctx(), **persistent, env);
  if (!created)
    return WrapMessage(created.error(), "Error initializing encryption: " + created.error().Message());

  config::EncryptValueStreams streams;
  streams.in_fd = in_fd;
  // Adapts the ostream to the writer that EncryptValue expects. The flush makes a failed write
  // show up here and not at some later output. The count is all or nothing: 0 with the error, or
  // the full size.
  streams.write_out = [&out](std::string_view text) -> io::IoResult {
    out << text << std::flush;
    if (Error err = StreamError(out)) return {0, err};
    return {text.size(), Error()};
  };
  if (Error err = config::EncryptValue(cfg, streams, Ctx())) return err;
  // The notice follows the encrypted value, so the output always begins with the value's line.
  if (*created) return Print(out, kNewKeyLine);
  return {};
}

Error WriteKeyFile(const std::string& path, std::string_view key, const sync::Context& ctx) {
  // A folder would otherwise be replaced by the renamed file's attempt and reported as a rename.
  platform::FileStatus st;
  // Status returns an Error, so the negation means that the path exists and could be examined. A
  // missing path goes on to be created.
  if (!platform::Status(path, &st) && st.folder()) return NewPathError("open", path, EISDIR);
  Error err = connection::ReplaceFileWithMode(path, key, 0600, connection::Existing::kKeepsOwnerAndMode, ctx);
  if (!err) return {};
  // Keeps the failed operation and error code but puts the caller's path in place of the temporary
  // file's. Errors without a path are returned as they are.
  if (const PathError* p = err.As<PathError>()) return NewPathError(p->op, path, p->code);
  return err;
}

// A declined or unreadable answer is a value, false; an Error is returned only when ctx has ended.
Result<bool> ConfirmRotation(int in_fd, std::ostream& out, const sync::Context& ctx) {
  out << kRotateWarning << "\n\nWould you like to continue (press Y to confirm, any other key to cancel)?\n> "
      << std::flush;
  Result<std::string> answer = ReadLine(ctx, in_fd);
  if (!answer) {
    // Ctrl-C ends the command as a failure; a bad input only declines.
    if (Error err = ctx.Err()) return err;
    out << "Error reading input: " << answer.error().Message() << "\n" << std::flush;
    return false;
  }
  // "  YES \t\n" becomes "yes" and confirms. Only the ends are trimmed, so "y es" keeps its blank
  // and declines.
  const std::string a = text::ToLower(text::TrimSpace(*answer));
  return a == "y" || a == "yes";
}

// The text of the response leaves out pairs without a value, so an absent list, an empty one and
// one holding only valueless pairs all take the first branch. With A.X=1, an empty B.Y and C.Z=3,
// two lines are listed.
Error PrintRotation(std::ostream& out, const operations::EncryptionResponse& response) {
  const std::string id = std::to_string(response.Id);
  const std::string values = response.String();
  if (values.empty())
    return Print(out, "Key rotation with ID '" + id +
                          "' in progress. No encrypted configuration values were found, nothing to manually rotate. "
                          "Please restart the server. Restarting the server will rotate any encrypted database "
                          "values.\n");
  return Print(out, "Key rotation with ID '" + id +
                        "' in progress. The following values are encrypted in the server's configuration and have "
                        "been re-encrypted with the new encryption key:\n\n" +
                        values +
                        "\n\nPlease update these configuration values wherever they are stored and restart the "
                        "server. Restarting the server will verify the new encryption key against the encrypted "
                        "configuration values and rotate any encrypted database values.\n");
}

// Fills in the three commands whose records the tree already holds. The long helps are built from
// the records' short helps, so those must be set before this runs.
void RegisterEncryptCommands(CommandTree& tree) {
  EncryptOptions& o = Options();
  const std::string key_file(kKeyFile);

  cli::Command& encrypt = tree.At("encrypt");
  encrypt.run = RunEncrypt;
  encrypt.long_help = encrypt.short_help + " The key will be written to stdout.";
  // Shared by encrypt and encrypt generate, so both show the same two ways of storing a key.
  const std::string generate_examples =
      "  quvo encrypt generate > " + key_file + "\n  quvo encrypt generate --file-out=" + key_file + "\n";
  encrypt.example = "  quvo encrypt\n" + generate_examples;

  cli::Command& generate = tree.At("encrypt generate");
  generate.run = RunEncryptGenerate;
  generate.long_help = "Write a newly-generated encryption key to standard output, or a given output file.";
  generate.example = generate_examples;
  generate.Flags().String(&o.file_out, "file-out", 0, "", "Optional. Output to a file at this path.");

  cli::Command& rotate = tree.At("encrypt rotate");
  rotate.run = RunEncryptRotate;
  // The short help takes the place of the warning's opening sentence, and RotateDetails supplies
  // the rest.
  rotate.long_help = rotate.short_help + " " + std::string(RotateDetails());
  rotate.example = "  quvo encrypt rotate\n";
  rotate.Flags().Bool(&o.quiet, "quiet", 'q', false,
                      "Output config values to rotate without any additional prompting.");
}

}  // namespace qv::commands
