#include "client/connection/token_file.h"

#include <fmt/format.h>

#include <cerrno>

#include "client/connection/replace_file.h"
#include "client/keypair/snowflake_domains.h"
#include "client/toml_reading.h"
#include "foundation/io/read_file.h"
#include "foundation/path/host_path.h"
#include "foundation/path/path.h"
#include "foundation/text/utf8.h"
#include "foundation/url/url.h"
#include "foundation/util/mkdir_all.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::connection {

namespace {

constexpr std::string_view kSnowflake = "snowflake";

struct Field {
  std::string_view key;
  std::string authConnection::*member;
  bool omit_empty;
};
// The file's keys in the order they are written.
constexpr Field kFields[] = {
    {"address", &authConnection::Address, false},
    {"token", &authConnection::Token, false},
    {"snowflake_connection", &authConnection::SnowflakeConnection, true},
    {"auth_type", &authConnection::AuthType, false},
};

Result<std::string> BasicString(std::string_view key, std::string_view s) {
  if (!text::ValidUTF8(s)) return Error::New(fmt::format("toml: value of \"{}\" is not valid UTF-8", key));
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace

TokenFileData newTokenFileData(std::string path) {
  TokenFileData d;
  d.Path = std::move(path);
  return d;
}

Result<std::string> UserHomeDir(const client::EnvLookup& env) {
  std::optional<std::string> home = env(platform::kHomeVariable);
  if (!home || home->empty()) return Error::New(platform::kHomeUnsetText);
  return *home;
}

std::string TokenFilePath(const std::string& home) {
  return platform::NativeSeparators(path::Join(home, ".jqd", "tokens.toml"));
}

namespace {

std::string LockPath(const std::string& path) { return path + ".lock"; }

// The entries, read by one that holds the file's lock or needs none.
Result<std::vector<authConnection>> ReadEntries(const std::string& path) {
  Result<std::string> text = ReadReplacedFile(path, {.regular_only = true});
  if (!text) return Wrap(text.error(), "unable to read token file");
  Result<std::vector<authConnection>> entries = ParseTokenFile(*text);
  if (!entries) return Wrap(entries.error(), "unable to parse token file");
  return entries;
}

}  // namespace

Result<std::vector<authConnection>> ReadTokenFileEntries(const std::string& path) {
  // A login's write holds the lock file's exclusive lock, so a reader holding the shared one never
  // reads in the middle of it. Lock files stay once made: one that is still missing after the read
  // shows that no write began before the read ended.
  const std::string lock_path = LockPath(path);
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<FileLock> shared = FileLock::AcquireShared(lock_path);
    Result<std::vector<authConnection>> entries = ReadEntries(path);
    platform::FileStatus st;
    if (shared || attempt > 0 || platform::LinkStatus(lock_path, &st)) return entries;
  }
}

Result<std::vector<authConnection>> ParseTokenFile(std::string_view text) {
  Result<toml::table> table = client::ParseToml(text);
  if (!table) return table.error();
  std::vector<authConnection> out;
  const toml::node* list = client::FindTomlKey(*table, "connections");
  if (!list) return out;
  const toml::array* entries = list->as_array();
  if (!entries) return client::TomlTypeError(*list, "connections", "array");
  for (const toml::node& node : *entries) {
    const toml::table* t = node.as_table();
    if (!t) return client::TomlTypeError(node, "connections", "table");
    authConnection c;
    for (const Field& f : kFields) {
      const toml::node* n = client::FindTomlKey(*t, f.key);
      if (!n) continue;
      const auto* s = n->as_string();
      if (!s) return client::TomlTypeError(*n, "connections." + std::string(f.key), "string");
      c.*f.member = s->get();
    }
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::string> EncodeTokenFile(const std::vector<authConnection>& connections) {
  std::string out;
  for (size_t i = 0; i < connections.size(); ++i) {
    if (i > 0) out += '\n';
    out += "[[connections]]\n";
    for (const Field& f : kFields) {
      const std::string& value = connections[i].*f.member;
      if (f.omit_empty && value.empty()) continue;
      Result<std::string> quoted = BasicString(f.key, value);
      if (!quoted) return quoted.error();
      out += fmt::format("{} = {}\n", f.key, *quoted);
    }
  }
  return out;
}

Result<TokenFileData> LoadTokenFile(const std::string& home) {
  const std::string dir = path::HostJoin(home, ".jqd");
  if (Error err = util::MkdirAll(dir, 0700)) return Wrap(err, "unable to create token directory");
  const std::string file = TokenFilePath(home);
  platform::FileStatus st;
  if (Error err = platform::Status(file, &st)) {
    if (!IsNotExist(err)) return Wrap(err, "unable to stat token file");
    // No kTruncate: a login running at the same time may have written the file since the stat.
    Result<int> fd = platform::OpenFile(file, platform::OpenFlags::kWrite | platform::OpenFlags::kCreate, 0600);
    if (!fd) return Wrap(fd.error(), "unable to create new token file");
    IgnoreError(platform::Close(*fd, file), "the empty file is all that was wanted");
    return newTokenFileData(file);
  }
  Result<std::vector<authConnection>> entries = ReadTokenFileEntries(file);
  if (!entries) return entries.error();
  TokenFileData d = newTokenFileData(file);
  d.Connections = std::move(*entries);
  return d;
}

Error TokenFileData::SetConnection(const std::string& address, const std::string& token, const std::string& auth_type,
                                   const std::string& snowflake_connection) {
  const bool snowflake = auth_type == kSnowflake;
  if (!snowflake && !snowflake_connection.empty())
    return Error::New("snowflake connection name can only be set for snowflake auth type");
  if (snowflake && snowflake_connection.empty())
    return Error::New("snowflake connection name must be provided for snowflake auth type");
  if (snowflake && !keypair::IsSnowflakeAddress(address))
    return Error::New("the snowflake connection can only be created with valid Snowflake domains: " +
                      url::HidePasswordInText(address));

  std::shared_ptr<FileLock> lock = lock_;
  if (!lock) {
    Result<std::unique_ptr<FileLock>> taken = FileLock::Acquire(LockPath(Path));
    if (!taken) return Wrap(taken.error(), "unable to lock token file");
    lock = std::move(*taken);
  }
  Result<std::vector<authConnection>> entries = ReadEntries(Path);
  if (!entries) return entries.error();
  Connections = std::move(*entries);
  lock_ = std::move(lock);

  for (authConnection& c : Connections) {
    if (c.Address != address) continue;
    c.Token = token;
    c.SnowflakeConnection = snowflake_connection;
    c.AuthType = auth_type;
    return {};
  }
  addConnection({address, token, snowflake_connection, auth_type});
  return {};
}

Error TokenFileData::Save() {
  std::shared_ptr<FileLock> lock = std::move(lock_);  // released when Save returns
  Result<std::string> bytes = EncodeTokenFile(Connections);
  if (!bytes) return Wrap(bytes.error(), "unable to encode token file");
  if (!lock) {
    Result<std::unique_ptr<FileLock>> taken = FileLock::Acquire(LockPath(Path));
    if (!taken) return Wrap(taken.error(), "unable to lock token file");
    lock = std::move(*taken);
  }
  if (Error err = ReplaceFile(Path, *bytes, 0600)) return Wrap(err, "unable to write token file");
  return {};
}

const authConnection* TokenFileData::FindConnectionData(std::string_view address) const {
  for (const authConnection& c : Connections)
    if (c.Address == address) return &c;
  return nullptr;
}

}  // namespace qv::connection
