#include "client/connection/token_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>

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

std::string LockName(const std::string& name) { return name + ".lock"; }

// Where the token file is read: by its name in the open token folder, or by its path alone.
struct Place {
  const platform::OpenFolder* folder;  // nullptr: by path
  std::string path;                    // the token file's, for messages and path-based calls
  std::string name() const { return path::HostBase(path); }
};

// The entries, read by one that holds the file's lock or needs none.
Result<std::vector<authConnection>> ReadEntries(const Place& at) {
  const io::SmallFileRules rules{.regular_only = true};
  Result<std::string> text =
      at.folder ? ReadReplacedFileIn(*at.folder, at.name(), rules) : ReadReplacedFile(at.path, rules);
  if (!text) return Wrap(text.error(), "unable to read token file");
  Result<std::vector<authConnection>> entries = ParseTokenFile(*text);
  if (!entries) return Wrap(entries.error(), "unable to parse token file");
  return entries;
}

// The entries, read by one that takes no part in writing them.
Result<std::vector<authConnection>> ReadSharedEntries(const Place& at) {
  // A login's write holds the lock file's exclusive lock, so a reader holding the shared one never
  // reads in the middle of it. Lock files stay once made: one that is still missing after the read
  // shows that no write began before the read ended.
  const std::string lock = LockName(at.name()), lock_path = LockName(at.path);
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<FileLock> shared =
        at.folder ? FileLock::AcquireShared(*at.folder, lock) : FileLock::AcquireShared(lock_path);
    Result<std::vector<authConnection>> entries = ReadEntries(at);
    platform::FileStatus st;
    const bool no_lock_file = at.folder ? bool(at.folder->LinkStatus(lock, &st)) : bool(platform::LinkStatus(lock_path, &st));
    if (shared || attempt > 0 || no_lock_file) return entries;
  }
}

// The token folder at dir, opened without following a link there: a privileged login working in
// another user's home then makes and writes its files in the folder it opened, wherever the path
// leads meanwhile.
Result<std::shared_ptr<platform::OpenFolder>> OpenTokenFolder(const std::string& dir) {
  Result<platform::OpenFolder> folder = platform::OpenFolder::Open(dir);
  if (!folder) {
    platform::FileStatus st;
    if (!platform::LinkStatus(dir, &st) && st.link())
      return Error::New("unable to open token directory: " + dir + " is a symbolic link");
    return Wrap(folder.error(), "unable to open token directory");
  }
  return std::make_shared<platform::OpenFolder>(std::move(*folder));
}

}  // namespace

Result<std::vector<authConnection>> ReadTokenFileEntries(const std::string& path) {
  return ReadSharedEntries({nullptr, path});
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
  const std::string file = TokenFilePath(home), dir = path::HostDir(file), name = path::HostBase(file);
  if (Error err = util::MkdirAll(home, 0700)) return Wrap(err, "unable to create token directory");
  // Made by its own name, so a link there is not followed to make a folder elsewhere.
  if (Error err = platform::MakeDirectory(dir, 0700); err) {
    if (ErrnoOf(err) != EEXIST) return Wrap(err, "unable to create token directory");
    // What stands there instead of a folder (a link aside, refused when opened) is a folder that
    // could not be made.
    platform::FileStatus there;
    if (!platform::LinkStatus(dir, &there) && !there.folder() && !there.link())
      return Wrap(NewPathError("mkdir", dir, ENOTDIR), "unable to create token directory");
  }
  Result<std::shared_ptr<platform::OpenFolder>> folder = OpenTokenFolder(dir);
  if (!folder) return folder.error();
  TokenFileData d = newTokenFileData(file);
  d.folder_ = *folder;
  platform::FileStatus st;
  Error missing = (*folder)->LinkStatus(name, &st);
  // A link the user placed there is followed where the writes follow it, and the file it leads to is
  // looked at and made in the folder then opened.
  std::optional<LinkTarget> target;
  if (!missing && st.link()) {
    Result<LinkTarget> opened = OpenLinkTarget(**folder, name);
    if (!opened) return Wrap(opened.error(), "unable to open token file");
    target = std::move(*opened);
    missing = target->folder.LinkStatus(target->name, &st);
  }
  if (missing) {
    if (!IsNotExist(missing)) return Wrap(missing, "unable to stat token file");
    // No truncation: a login running at the same time may have written the file since the stat. The name
    // is made in the folder opened, never through a link planted meanwhile.
    Result<int> fd = target ? target->folder.OpenFile(target->name, platform::OpenFlags::kWrite | platform::OpenFlags::kCreate, 0600)
                            : (*folder)->OpenFile(name, platform::OpenFlags::kWrite | platform::OpenFlags::kCreate, 0600);
    if (!fd) return Wrap(fd.error(), "unable to create new token file");
    // A privileged login in another user's folder leaves the new file to the folder's owner, as it does
    // the lock file, so that the user's own runs can read it and a link of theirs to it is followed.
    // Best effort: without the privilege the file stays the caller's.
    platform::FileStatus folder_st;
    const platform::OpenFolder& made_in = target ? target->folder : **folder;
    if (!made_in.Status(&folder_st))
      IgnoreError(platform::KeepOwner(*fd, folder_st, file), "best effort, as said above");
    IgnoreError(platform::Close(*fd, file), "the empty file is all that was wanted");
    return d;
  }
  Result<std::vector<authConnection>> entries = ReadSharedEntries({d.folder_.get(), file});
  if (!entries) return entries.error();
  d.Connections = std::move(*entries);
  return d;
}

Result<const platform::OpenFolder*> TokenFileData::folder() {
  // A Path changed since the folder was opened names another folder.
  if (const std::string dir = path::HostDir(Path); !folder_ || folder_->path() != dir) {
    Result<std::shared_ptr<platform::OpenFolder>> opened = OpenTokenFolder(dir);
    if (!opened) return opened.error();
    folder_ = std::move(*opened);
  }
  return folder_.get();
}

Result<std::shared_ptr<FileLock>> TokenFileData::lock() {
  if (lock_) return lock_;
  const std::string name = LockName(path::HostBase(Path));
  Result<const platform::OpenFolder*> in = folder();
  if (!in) {
    // A folder that is missing or cannot be opened is the lock file's failure to open.
    const int code = ErrnoOf(in.error());
    return Wrap(code ? NewPathError("open", LockName(Path), code) : in.error(), "unable to lock token file");
  }
  Result<std::unique_ptr<FileLock>> taken = FileLock::Acquire(**in, name);
  if (!taken) return Wrap(taken.error(), "unable to lock token file");
  return std::shared_ptr<FileLock>(std::move(*taken));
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

  Result<std::shared_ptr<FileLock>> lock = this->lock();
  if (!lock) return lock.error();
  Result<std::vector<authConnection>> entries = ReadEntries({folder_.get(), Path});
  if (!entries) return entries.error();
  Connections = std::move(*entries);
  lock_ = std::move(*lock);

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
  std::shared_ptr<FileLock> held = std::move(lock_);  // released when Save returns
  Result<std::string> bytes = EncodeTokenFile(Connections);
  if (!bytes) return Wrap(bytes.error(), "unable to encode token file");
  if (!held) {
    Result<std::shared_ptr<FileLock>> taken = lock();
    if (!taken) return taken.error();
    held = std::move(*taken);
  }
  Result<const platform::OpenFolder*> in = folder();
  if (!in) return Wrap(in.error(), "unable to write token file");
  if (Error err = ReplaceFileIn(**in, path::HostBase(Path), *bytes, 0600))
    return Wrap(err, "unable to write token file");
  return {};
}

const authConnection* TokenFileData::FindConnectionData(std::string_view address) const {
  for (const authConnection& c : Connections)
    if (c.Address == address) return &c;
  return nullptr;
}

}  // namespace qv::connection
