#include "commands/secret_options.h"

#include <algorithm>

#include "client/login/secret_prompt.h"
#include "commands/process.h"
#include "foundation/io/read_file.h"
#include "foundation/text/strings.h"
#include "platform/standard_streams.h"

namespace qv::commands {

namespace {

bool Given(cli::Command& cmd, std::string_view name) {
  const cli::Flag* f = cmd.Flags().Lookup(name);
  return f && f->changed();
}

}  // namespace

Error CheckOneForm(cli::Command& cmd, const SecretOption& option) {
  if (Given(cmd, option.flag) && Given(cmd, option.file_flag))
    return Errorf("use only one of --{} and --{}", option.flag, option.file_flag);
  return {};
}

bool FileFormGiven(cli::Command& cmd, const SecretOption& option) { return Given(cmd, option.file_flag); }

Error ReadSecretFile(cli::Command& cmd, const SecretOption& option, const std::string& file, std::string& value) {
  if (!FileFormGiven(cmd, option)) return {};
  Result<std::string> read =
      file == "-" ? login::ReadSecretToEnd(Ctx(), platform::kStandardInput, "/dev/stdin") : io::ReadSmallFile(Ctx(), file);
  if (!read) return Wrap(read.error(), "Unable to read " + std::string(option.what));
  value = option.trim ? std::string(text::TrimSpace(*read)) : std::move(*read);
  std::fill(read->begin(), read->end(), '\0');
  return {};
}

}  // namespace qv::commands
