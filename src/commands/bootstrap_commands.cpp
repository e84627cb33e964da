/*
 * Makes the bootstrap key pair, trades a signature for an access token and prints a signature for
 * use elsewhere. RegisterBootstrapCommands ties the three handlers to the command tree and binds
 * their flags to one static BootstrapOptions, which the handlers read when they run, so
 * registration has to come first. The commands meet in the keys folder: by default RunKeys writes
 * private.key there, and RunToken and RunSignature sign with that same file. Results go to the
 * command's output as plain, JSON or bare text.
 */
#include "commands/bootstrap_commands.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/connection/admin_client.h"
#include "client/connection/init_config.h"
#include "client/connection/replace_file.h"
#include "client/connection/token_file.h"
#include "client/http_client.h"
#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "foundation/bootstrap/key_pair.h"
#include "foundation/json/json.h"
#include "foundation/path/abs.h"
#include "foundation/text/base64.h"
#include "foundation/text/strings.h"
#include "foundation/util/mkdir_all.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::commands {

// Joined with "/" and then turned into the platform's separators, so the path looks native in help
// texts and messages.
std::string KeysFolder(const std::string& home) { return platform::NativeSeparators(home + "/.jqd/keys"); }

std::string EncodedPublicKey(std::string_view public_pem) { return text::kStdEncoding.Encode(public_pem); }

// The inner base64 keeps ":" out of the signature part, as its alphabet has no colon. A reader can
// therefore split at the first colon, whatever the message holds.
std::string EncodedSignature(const bootstrap::SignatureDetails& sig) {
  return text::kStdEncoding.Encode(text::kStdEncoding.Encode(sig.Signature) + ":" + sig.Message);
}

namespace {

constexpr int kKeyBits = 2048;

// One set of values for all three commands. Fields bound by more than one command need the same
// default at each binding, so that the order of registration makes no difference.
struct BootstrapOptions {
  std::string default_keys;  // the keys folder of the user's home
  bool print_keys = false, overwrite = false;
  std::string destination;
  bool quiet = false;            // --quiet of all three
  std::string private_key_file;  // --private-key-file of token and signature
};

// Built on first use and never moved, which the flags need because they are given pointers to its
// fields.
BootstrapOptions& Options() {
  static BootstrapOptions o;
  return o;
}

// The JSON documents of the three commands.
struct KeysDocument {
  // The two differ in form: private_key is the PEM text as it is, public_key the base64 of the
  // PEM, ready for the server's setting.
  std::string private_key, public_key;
  QV_RECORD(KeysDocument, QV_FIELD(private_key, "private_key", "-"), QV_FIELD(public_key, "public_key", "-"))
};
// The one document that goes to the error output; see ReportExistingKeys.
struct ExistingKeysDocument {
  std::string error;
  QV_RECORD(ExistingKeysDocument, QV_FIELD(error, "error", "-"))
};
struct TokenDocument {
  std::string token;
  QV_RECORD(TokenDocument, QV_FIELD(token, "token", "-"))
};
struct SignatureDocument {
  std::string encodedSignature;
  QV_RECORD(SignatureDocument, QV_FIELD(encodedSignature, "encodedSignature", "-"))
};

// Clears a text that held a secret before its memory goes back.
void Wipe(std::string& s) { OPENSSL_cleanse(s.data(), s.size()); }

// Status gives an error when it fails, so no error means that something is at the path, be it a
// file or a folder.
bool Exists(const std::string& path) {
  platform::FileStatus st;
  return !platform::Status(path, &st);
}

// Gives "" for an unset variable, so callers treat unset and empty alike.
std::string Env(const std::string& name) { return client::ProcessEnv(name).value_or(""); }

// Reports keys that are already there on the error output and tells whether there were any.
Result<bool> ReportExistingKeys(cli::Command& cmd, const std::string& private_path, const std::string& public_path) {
  // Both paths are looked at before anything is reported, so one message names both keys, parted
  // by "; ".
  std::vector<std::string> found;
  if (Exists(private_path)) found.push_back("private key already exists at " + private_path);
  if (Exists(public_path)) found.push_back("public key already exists at " + public_path);
  if (found.empty()) return false;
  std::string message =
      "Keys already exist, add the --overwrite flag, or specify a different directory with the --destination flag: " +
      text::Join(found, "; ");
  if (JSONOutput()) {
    // If encoding fails, message keeps its plain text and is printed that way.
    Result<std::string> doc = json::Marshal(ExistingKeysDocument{message});
    if (doc) message = std::move(*doc);
  }
  if (Error err = Print(cmd.Err(), message + "\n")) return err;
  return true;
}

// Works in a fixed order: check the flags, prepare the folder, look for existing keys, generate,
// write, print. With --print-keys the folder steps and the writing are left out, and both paths
// stay empty.
Error RunKeys(cli::Command& cmd, const cli::Args&) {
  BootstrapOptions& o = Options();
  // The flag's default is the keys folder itself, so a destination equal to it can't be told from
  // one not given and is accepted. The two are compared as text, before path::Abs.
  if (o.print_keys && !o.destination.empty() && o.destination != o.default_keys)
    return Error::New("The --print-keys flag cannot be combined with a --destination other than " + o.default_keys +
                      ".");

  std::string private_path, public_path;
  if (!o.print_keys) {
    Result<std::string> folder = path::Abs(o.destination);
    if (!folder)
      return WrapMessage(folder.error(), "could not determine absolute path for " + o.destination + ": " +
                                             folder.error().Message());
    // 0700 keeps the folder to its owner, since the private key will be in it.
    if (Error err = util::MkdirAll(*folder, 0700))
      return WrapMessage(err, "could not create directory " + *folder + ": " + err.Message());
    private_path = platform::NativeSeparators(*folder + "/private.key");
    public_path = platform::NativeSeparators(*folder + "/public.key");
    if (!o.overwrite) {
      Result<bool> existing = ReportExistingKeys(cmd, private_path, public_path);
      if (!existing) return existing.error();
      // Keys already there end the command without an error: they have been reported, and nothing
      // is generated or written.
      if (*existing) return {};
    }
  }

  Result<bootstrap::KeyPair> pair = bootstrap::GenerateKeyPair(kKeyBits);
  if (!pair) return WrapMessage(pair.error(), "could not generate private key: " + pair.error().Message());
  if (!o.print_keys) {
    // Mode 0600 lets only the owner read or write the private key; the public key below gets 0644,
    // readable by everyone.
    if (Error err = connection::ReplaceFileWithMode(private_path, pair->private_pem, 0600,
                                                       connection::Existing::kTakenOver, Ctx()))
      return WrapMessage(err, "could not write private key to " + private_path + ": " + err.Message());
    if (Error err = connection::ReplaceFileWithMode(public_path, pair->public_pem, 0644,
                                                       connection::Existing::kTakenOver, Ctx()))
      return WrapMessage(err, "could not write public key to " + public_path + ": " + err.Message());
  }
  const std::string encoded = EncodedPublicKey(pair->public_pem);

  std::ostream& out = cmd.Out();
  // Tested before JSONOutput(), so with both options the bare encoded public key is printed.
  // RunToken and RunSignature test them the other way round.
  if (o.quiet) return Print(out, encoded + "\n");
  if (JSONOutput()) {
    KeysDocument doc{pair->private_pem, encoded};
    Result<std::string> text = json::MarshalIndent(doc, "", "  ");
    // Wiped before the result is checked, so this copy of the private key is cleared on the
    // failure path too.
    Wipe(doc.private_key);
    if (!text) return WrapMessage(text.error(), "could not marshal JSON: " + text.error().Message());
    // The error is kept in a variable so that the text, which holds the private key, can be wiped
    // between printing and returning.
    Error err = Print(out, *text + "\n");
    Wipe(*text);
    return err;
  }
  // No file holds the pair in this mode, so the private key has to be shown along with the public
  // one.
  if (o.print_keys)
    return Print(out,
                 "Paste this key without newlines or spaces in your JQD config or set the VANTOR_BOOTSTRAP_PUBLICKEY "
                 "environment variable:\n\n" +
                     encoded + "\n\nSave this private key to use with the quvo bootstrap token command:\n\n" +
                     pair->private_pem);
  return Print(out, "The JQD private key has been written to " + private_path +
                        ".\nPaste this key without newlines or spaces in the [Bootstrap].PublicKey config setting or "
                        "set the VANTOR_BOOTSTRAP_PUBLICKEY environment variable:\n\n" +
                        encoded + "\n");
}

// Both environment checks come before the key file is used or the server is asked, so a wrong
// setup fails early with its own message.
Error RunToken(cli::Command& cmd, const cli::Args&) {
  const std::string address = connection::GetRemoteAddr();
  if (address.empty())
    return Error::New("The VANTOR_ADDRESS environment variable must be set or the --address flag must be provided.");
  // A token already set suggests that the server has been bootstrapped; an empty VANTOR_TOKEN
  // counts as unset and passes.
  if (!Env("VANTOR_TOKEN").empty())
    return Error::New("The VANTOR_TOKEN environment variable is set. Are you connecting to the right Vantor instance?");
  connection::AttemptInitConfig(Ctx());
  auto client = operations::NewAdminClient(*connection::GetRemoteClient("", Env("VANTOR_PROXY_TOKEN")));
  Result<bootstrap::SignatureDetails> sig = bootstrap::GenerateSignature(Options().private_key_file, Ctx());
  if (!sig) return sig.error();
  // Message and signature travel as separate values here, without the combined encoding that
  // RunSignature prints.
  Result<operations::BootstrapResponse> answer = client->Bootstrap(Ctx(), sig->Message, sig->Signature);
  if (!answer) return answer.error();

  const std::string& token = answer->Token;
  if (JSONOutput()) {
    Result<std::string> text = json::MarshalIndent(TokenDocument{token}, "", "  ");
    if (!text) return WrapMessage(text.error(), "failed to marshal json: " + text.error().Message());
    return Print(cmd.Out(), *text + "\n");
  }
  if (Options().quiet) return Print(cmd.Out(), token + "\n");
  return Print(cmd.Out(), "Your access token is " + token + "\n\nSet the environment variable 'VANTOR_TOKEN=" + token +
                              "' to configure your environment for using the quvo CLI.");
}

// Signs like RunToken but builds no client and needs no address: the result is meant to be carried
// to the bootstrap page by hand.
Error RunSignature(cli::Command& cmd, const cli::Args&) {
  Result<bootstrap::SignatureDetails> sig = bootstrap::GenerateSignature(Options().private_key_file, Ctx());
  if (!sig) return sig.error();
  const std::string encoded = EncodedSignature(*sig);
  if (JSONOutput()) {
    Result<std::string> text = json::MarshalIndent(SignatureDocument{encoded}, "", "  ");
    if (!text) return WrapMessage(text.error(), "failed to marshal json: " + text.error().Message());
    return Print(cmd.Out(), *text + "\n");
  }
  if (Options().quiet) return Print(cmd.Out(), encoded + "\n");
  return Print(cmd.Out(), "The encoded signature is:\n\n" + encoded + "\n");
}

}  // namespace

// Needs the home folder for the default paths; without one it prints the reason and exits with
// status 1 while still registering. Each At call aborts if the command table lacks the path.
void RegisterBootstrapCommands(CommandTree& tree) {
  Result<std::string> home = connection::UserHomeDir();
  if (!home) {
    std::fprintf(stderr, "could not determine user home directory: %s\n", home.error().Message().c_str());
    std::exit(1);
  }
  BootstrapOptions& o = Options();
  // Set before any flag is bound, as the defaults below derive from it: home "/home/u" gives
  // "/home/u/.jqd/keys" and "/home/u/.jqd/keys/private.key". RunKeys compares --destination with
  // it later.
  o.default_keys = KeysFolder(*home);
  const std::string default_private_key = platform::NativeSeparators(o.default_keys + "/private.key");

  cli::Command& keys = tree.At("bootstrap keys");
  keys.run = RunKeys;
  keys.example = "quvo bootstrap keys";
  cli::FlagSet& kf = keys.Flags();
  kf.Bool(&o.print_keys, "print-keys", 0, false, "Print out the keys instead of writing them to a file");
  kf.String(&o.destination, "destination", 0, o.default_keys, "The directory to write the keys to");
  kf.Bool(&o.overwrite, "overwrite", 0, false, "Overwrite the keys if they already exist");
  kf.Bool(&o.quiet, "quiet", 'q', false, "Only output the key.");

  cli::Command& token = tree.At("bootstrap token");
  token.run = RunToken;
  token.example = "quvo bootstrap token";
  cli::FlagSet& tf = token.Flags();
  // The same variable as the global --address, which GetRemoteAddr reads.
  tf.String(&Globals().address, "address", 'a', "",
            "The address of the remote server. If not specified, the VANTOR_ADDRESS environment variable is used.");
  tf.String(&o.private_key_file, "private-key-file", 0, default_private_key, "The private key file to use");
  tf.Bool(&o.quiet, "quiet", 'q', false, "Only output the token.");

  cli::Command& signature = tree.At("bootstrap signature");
  signature.run = RunSignature;
  signature.example = "quvo bootstrap signature";
  cli::FlagSet& sf = signature.Flags();
  // Binds the same field as the flag of bootstrap token, with the same default; a different one
  // here could change what that command uses.
  sf.String(&o.private_key_file, "private-key-file", 0, default_private_key, "The private key file to use");
  sf.Bool(&o.quiet, "quiet", 'q', false, "Only output the signature.");
}

}  // namespace qv::commands
