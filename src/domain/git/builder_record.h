// A git builder: the repository, reference and sub-folder it watches, what starts its builds, its
// progress, and the credential it clones with, which is attached from the store on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/crypt/key.h"
#include "domain/git/build_candidate.h"
#include "domain/git/credential_record.h"
#include "domain/records/null_types.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/sync/context.h"

namespace qv::git {

// The one store operation a builder needs.
class GitBuilderRecordStore {
 public:
  struct CredentialLookup {
    std::shared_ptr<GitCredentialRecord> Credential;  // may be null, also beside an error
    Error Err;
  };
  virtual ~GitBuilderRecordStore() = default;
  virtual CredentialLookup GitCredentialGetById(const sync::Context& ctx, int64_t id) = 0;
};

// A git builder as stored and listed: what it watches and how far its builds have come.
struct GitBuilderRecord {
  uint64_t Id = 0;
  uint64_t SourceId = 0;
  std::string Name;  // unique within the source
  std::string Url;
  std::string Ref;
  std::string SubDir;
  GitBuildTriggerType BuildTriggerType;
  uint64_t BuildNumber = 0;
  std::string LastBuildSha;
  records::NullTime LastBuildTs;
  records::NullTime LastPollTs;
  records::NullInt64 GitCredentialId;
  uint64_t RecurseSubmodules = 0;  // depth
  uint64_t CloneDepth = 0;         // 0: the full history
  // Neither stored nor sent: set by AttachGitCredential.
  std::shared_ptr<GitCredentialRecord> GitCredential;
  std::shared_ptr<const crypt::Key> EncKey;

  // Without a credential id nothing happens. Otherwise the store's answer (which may be none) and key
  // are attached, and the store's error is returned.
  Error AttachGitCredential(const sync::Context& ctx, GitBuilderRecordStore& store,
                            std::shared_ptr<const crypt::Key> key);

  QV_RECORD(GitBuilderRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(Url, "url", "url"),
            QV_FIELD(Ref, "ref", "ref"),
            QV_FIELD(SubDir, "subdir", "subdir"),
            QV_FIELD(BuildTriggerType, "build_trigger_type", "build_trigger_type"),
            QV_FIELD(BuildNumber, "build_number", "build_number"),
            QV_FIELD(LastBuildSha, "last_build_sha", "last_build_sha"),
            QV_FIELD(LastBuildTs, "last_build_ts", "last_build_ts"),
            QV_FIELD(LastPollTs, "last_poll_ts", "last_poll_ts"),
            QV_FIELD(GitCredentialId, "git_credential_id", "git_credential_id"),
            QV_FIELD(RecurseSubmodules, "recurse_submodules", "recurse_submodules"),
            QV_FIELD(CloneDepth, "clone_depth", "clone_depth"))
};

}  // namespace qv::git
