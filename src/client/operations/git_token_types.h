// The request and answer records of the git builder, git credential, token, URL identifier,
// bootstrap, encryption-key and server-configuration operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/git/build_candidate.h"
#include "domain/git/builder_record.h"
#include "domain/git/credential_record.h"
#include "domain/pins/source_tx_pin.h"
#include "domain/records/null_types.h"
#include "domain/records/source_records.h"
#include "domain/records/token_records.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::operations {

// The request that creates a git builder.
struct GitBuilderCreatePayload {
  git::GitBuildTriggerType BuildTriggerType;
  std::string Name;
  std::string Url;
  std::string Ref;  // the branch
  std::string Key;  // the git credential's name
  std::string SubDir;
  bool Wait = false;  // the server answers only after the initial builds
  std::uint64_t RecurseSubmodules = 0;
  std::uint64_t CloneDepth = 0;

  QV_RECORD(GitBuilderCreatePayload, QV_FIELD(BuildTriggerType, "build_trigger_type", "-"),
            QV_FIELD(Name, "name,omitempty", "-"), QV_FIELD(Url, "url", "-"), QV_FIELD(Ref, "ref", "-"),
            QV_FIELD(Key, "key", "-"), QV_FIELD(SubDir, "subdir", "-"), QV_FIELD(Wait, "wait", "-"),
            QV_FIELD(RecurseSubmodules, "recurse_submodules,omitempty", "-"),
            QV_FIELD(CloneDepth, "clone_depth,omitempty", "-"))
};

// The request that edits a git builder; unset numbers leave the builder's values as they are.
struct GitBuilderEditPayload {
  std::string GitBuilderName;
  std::string Url;
  std::string CredentialName;
  std::string Branch;
  std::string SubDir;
  bool RemoveSubDir = false;
  bool RemoveCredential = false;
  records::NullInt64 UpdateSubmoduleRecursion;
  records::NullInt64 UpdateCloneDepth;

  QV_RECORD(GitBuilderEditPayload, QV_FIELD(GitBuilderName, "", "-"), QV_FIELD(Url, "", "-"),
            QV_FIELD(CredentialName, "", "-"), QV_FIELD(Branch, "", "-"), QV_FIELD(SubDir, "", "-"),
            QV_FIELD(RemoveSubDir, "", "-"), QV_FIELD(RemoveCredential, "", "-"),
            QV_FIELD(UpdateSubmoduleRecursion, "update_submodule_recursion", "-"),
            QV_FIELD(UpdateCloneDepth, "update_clone_depth", "-"))
};

struct GitBuilderRunPayload {
  std::string Tag;
  std::string Sha;
  bool Rerun = false;
  bool Wait = false;

  QV_RECORD(GitBuilderRunPayload, QV_FIELD(Tag, "tag", "-"), QV_FIELD(Sha, "sha", "-"), QV_FIELD(Rerun, "rerun", "-"),
            QV_FIELD(Wait, "wait", "-"))
};

using git::GitCredentialDetails;

// The request that creates or edits a git credential.
struct GitCredentialPayload {
  std::string Name;
  std::string Key;  // a private key or a token
  std::string Passphrase;
  git::AuthType AuthType;
  GitCredentialDetails Details;

  QV_RECORD(GitCredentialPayload, QV_FIELD(Name, "name", "-"), QV_FIELD(Key, "key", "-"),
            QV_FIELD(Passphrase, "passphrase", "-"), QV_FIELD(AuthType, "auth_type", "-"), QV_EMBED(Details))
};
using GitCredentialCreatePayload = GitCredentialPayload;
using GitCredentialEditPayload = GitCredentialPayload;

// The request that creates an API token.
struct TokenCreatePayload {
  std::vector<std::string> Scopes;  // the one requested scope
  std::vector<std::string> Sources;
  std::vector<std::string> ReposRead;
  std::string Description;
  std::string Subject;
  std::string ExpiryDuration;  // as the user gave it: "never", "30d", ...

  QV_RECORD(TokenCreatePayload, QV_FIELD(Scopes, "scopes", "-"), QV_FIELD(Sources, "sources,omitempty", "-"),
            QV_FIELD(ReposRead, "repos_read,omitempty", "-"), QV_FIELD(Description, "description", "-"),
            QV_FIELD(Subject, "subject", "-"), QV_FIELD(ExpiryDuration, "expires_after_duration", "-"))
};

// The request that makes a repository URL, optionally pinned to a snapshot or transactions.
struct CreateUrlPayload {
  std::string Repo;
  std::string BiocVersion;
  std::optional<time::Time> Snapshot;
  pins::SourceTxPins Pins;
  bool Locked = false;

  QV_RECORD(CreateUrlPayload, QV_FIELD(Repo, "repo", "-"), QV_FIELD(BiocVersion, "bioc_version", "-"),
            QV_FIELD(Snapshot, "snapshot,omitempty", "-"), QV_FIELD(Pins, "pins", "-"), QV_FIELD(Locked, "locked", "-"))
};

struct LogCfgPayload {
  std::string Level;
  QV_RECORD(LogCfgPayload, QV_FIELD(Level, "level", "-"))
};

struct GitBuilderCfgPayload {
  std::string BuilderDir;
  QV_RECORD(GitBuilderCfgPayload, QV_FIELD(BuilderDir, "builder_dir", "-"))
};

// Signature travels as standard base64 with padding.
struct BootstrapRequest {
  std::string Message;
  std::string Signature;  // the raw bytes

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "BootstrapRequest"; }
};

struct GitBuilderCreateResponse {
  git::GitBuilderRecord GitBuilder;
  git::GitBuildCandidates Candidates;
  std::int64_t Concurrency = 0;

  QV_RECORD(GitBuilderCreateResponse, QV_FIELD(GitBuilder, "git_builder", "-"),
            QV_FIELD(Candidates, "git_build_candidates", "-"), QV_FIELD(Concurrency, "git_build_concurrency", "-"))
};

struct GitBuilderWithSource {
  git::GitBuilderRecord GitBuilderRecord;
  std::string SourceName;
  std::string CredentialName;

  QV_RECORD(GitBuilderWithSource, QV_EMBED(GitBuilderRecord), QV_FIELD(SourceName, "", "-"),
            QV_FIELD(CredentialName, "", "-"))
};

struct GitBuilderListResponse {
  json::List<GitBuilderWithSource> GitBuilders;
  QV_RECORD(GitBuilderListResponse, QV_FIELD(GitBuilders, "git_builders", "-"))
};

struct GitCredentialIdResponse {
  std::uint64_t Id = 0;
  QV_RECORD(GitCredentialIdResponse, QV_FIELD(Id, "id", "-"))
};
using GitCredentialCreateResponse = GitCredentialIdResponse;
using GitCredentialEditResponse = GitCredentialIdResponse;

struct GitCredentialInfo {
  std::uint64_t Id = 0;
  std::string Name;
  std::string Type;
  GitCredentialDetails Details;

  QV_RECORD(GitCredentialInfo, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"), QV_FIELD(Type, "type", "-"),
            QV_EMBED(Details))
};

struct GitCredentialListResponse {
  json::List<GitCredentialInfo> Keys;
  QV_RECORD(GitCredentialListResponse, QV_FIELD(Keys, "keys", "-"))
};

// The new token's text is shown by the server only in this answer.
struct TokenCreateResult {
  records::TokenRecord TokenRecord;
  std::string Key;
  QV_RECORD(TokenCreateResult, QV_EMBED(TokenRecord), QV_FIELD(Key, "token", "-"))
};

struct TokenRevokeResult {
  records::GUID Guid;
  QV_RECORD(TokenRevokeResult, QV_FIELD(Guid, "guid", "-"))
};

struct TokenWithMetadata {
  records::TokenRecord TokenRecord;
  bool AllowAllSources = false;
  json::List<records::SourceRecord> Sources;
  QV_RECORD(TokenWithMetadata, QV_EMBED(TokenRecord), QV_FIELD(AllowAllSources, "allow_all_sources", "-"),
            QV_FIELD(Sources, "sources", "-"))
};

// The answer with the URL identifier made, its short form, an example of each and the pins.
struct CreateUrlResult {
  std::string UPSI;
  std::string Example;
  std::string ShortURL;
  std::string ShortExample;
  pins::SourceTxPins Pins;
  QV_RECORD(CreateUrlResult, QV_FIELD(UPSI, "upsi", "-"), QV_FIELD(Example, "example", "-"),
            QV_FIELD(ShortURL, "short_url", "-"), QV_FIELD(ShortExample, "short_example", "-"),
            QV_FIELD(Pins, "pins", "-"))
};

struct BootstrapResponse {
  std::string Token;
  QV_RECORD(BootstrapResponse, QV_FIELD(Token, "token", "-"))
};

struct Pair {
  std::string Key;
  std::string Value;
  QV_RECORD(Pair, QV_FIELD(Key, "key", "-"), QV_FIELD(Value, "value", "-"))
};

// The answer of an encryption request: the values encrypted, by key.
struct EncryptionResponse {
  std::uint64_t Id = 0;
  json::List<Pair> EncryptedValues;

  // "key = value" per pair with a value, joined by line feeds, without a final one.
  std::string String() const;
  // The first pair's value for key, or empty text.
  std::string Value(std::string_view key) const;

  QV_RECORD(EncryptionResponse, QV_FIELD(Id, "id", "-"), QV_FIELD(EncryptedValues, "encrypted_values", "-"))
};

}  // namespace qv::operations
