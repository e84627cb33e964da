// The per-user token file ~/.jqd/tokens.toml: one entry per server address with the API token the
// login commands stored for it, its kind ("classic", "sso", "snowflake") and, for Snowflake-hosted
// servers, the name of the user's Snowflake connection.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/connection/file_lock.h"
#include "client/http_client.h"
#include "foundation/errors.h"
#include "platform/open_folder.h"

namespace qv::connection {

struct authConnection {
  std::string Address;  // exactly as GetRemoteAddr gives it
  std::string Token;
  std::string SnowflakeConnection;  // not written when empty
  std::string AuthType;
};

// The token file in memory: one entry per address, and the path it was read from.
class TokenFileData {
 public:
  std::vector<authConnection> Connections;
  std::string Path;  // not part of the file

  // Checks the auth type against the connection name and the address, reads the file again (so
  // entries another process wrote since loading survive) and inserts or updates the address's entry
  // in memory. From the re-read until Save ends, the file's lock is held, so that a second login
  // running at the same time waits instead of losing one of the two entries.
  Error SetConnection(const std::string& address, const std::string& token, const std::string& auth_type,
                      const std::string& snowflake_connection);
  // Replaces the whole file with the record (see ReplaceFileIn: a link stays, the file ends 0600).
  Error Save();
  // The first entry of the address (an exact comparison), or nullptr.
  const authConnection* FindConnectionData(std::string_view address) const;

 private:
  void addConnection(authConnection c) { Connections.push_back(std::move(c)); }
  // The folder of Path, opened once (by LoadTokenFile, else at the first use, and again when Path names
  // another folder) without following a link at its name; the lock held from SetConnection, else taken
  // now, in that folder.
  Result<const platform::OpenFolder*> folder();
  Result<std::shared_ptr<FileLock>> lock();

  std::shared_ptr<platform::OpenFolder> folder_;
  std::shared_ptr<FileLock> lock_;
  friend Result<TokenFileData> LoadTokenFile(const std::string& home);
};

// An empty record for path.
TokenFileData newTokenFileData(std::string path);

// HOME, as the home folder of the user; "$HOME is not defined" when it is empty.
Result<std::string> UserHomeDir(const client::EnvLookup& env = client::ProcessEnv);
// home/.jqd/tokens.toml
std::string TokenFilePath(const std::string& home);

// Opens the token file of the home folder, creating the folder (0700) and an empty file (0600) when
// they are missing. An existing folder keeps its mode. The folder is opened once, without following a
// link at its name ("unable to open token directory: PATH is a symbolic link"), and the file, its lock
// and its writes are made in that folder.
Result<TokenFileData> LoadTokenFile(const std::string& home);

// The entries of the token file at path ("unable to read token file: %w", "unable to parse token file:
// %w"). The program keeps this file itself, so anything but a regular file of at most
// io::kSmallFileLimit bytes there is refused unread.
Result<std::vector<authConnection>> ReadTokenFileEntries(const std::string& path);

// The entries of a token file's text: the array of tables "connections"; keys are matched exactly,
// then regardless of case; other keys are ignored.
Result<std::vector<authConnection>> ParseTokenFile(std::string_view text);
// The file's text in the one form the program writes. Fails for a text that is not valid UTF-8,
// which TOML cannot hold.
Result<std::string> EncodeTokenFile(const std::vector<authConnection>& connections);

}  // namespace qv::connection
