// AdminClient: every server operation that the command handlers reach, one method each, taking the
// command's context first. QUVOAdminClient carries them out over one QUVOClient (remote or local
// socket alike). When an operation fails, its result carries no meaning: look at the error first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/operations/blocklist_types.h"
#include "client/operations/device_login_types.h"
#include "client/operations/git_token_types.h"
#include "client/operations/package_types.h"
#include "client/operations/package_upload_types.h"
#include "client/operations/repo_types.h"
#include "client/operations/service_types.h"
#include "client/operations/source_types.h"
#include "client/quvo_client.h"
#include "domain/bioconductor/bioconductor_version.h"
#include "domain/git/run_records.h"
#include "kinds/repo/repo_type.h"
#include "kinds/source/source_type.h"
#include "domain/records/source_records.h"
#include "domain/records/token_records.h"
#include "domain/records/transaction_records.h"
#include "formats/python/package_file.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "foundation/sysreqs/system.h"

namespace qv::operations {

using Ctx = sync::Context;
using Strings = std::vector<std::string>;

// The answer of a bulk creation, which carries its lists on refusal too, with the error.
template <class R>
struct WithError {
  R value;
  Error err;
};

// The operations table: everything a command handler asks of the server.
class AdminClient {
 public:
  virtual ~AdminClient() = default;

  // The device login: each is one form POST; AuthDeviceComplete is answered once the user has
  // approved or refused the login in the browser.
  virtual Result<DeviceAuthResponse> AuthDeviceInit(const Ctx& ctx, const std::string& challenge) = 0;
  virtual Result<AccessTokenResponse> AuthDeviceComplete(const Ctx& ctx, const std::string& verifier,
                                                         const std::string& device_code) = 0;
  virtual Result<TokenExchangeResponse> AuthDeviceTokenExchange(const Ctx& ctx, const std::string& identity_token) = 0;

  // Sources and synchronisation.
  virtual Result<records::SourceRecord> SourceCreate(const Ctx& ctx, const std::string& name, source::SourceType kind,
                                                     const std::string& pin, bool strict, bool no_archived,
                                                     const std::string& include) = 0;
  virtual Result<records::SourceRecord> SourceGetByName(const Ctx& ctx, const std::string& name) = 0;
  virtual Result<SourceListResponse> SourceList(const Ctx& ctx) = 0;
  virtual Result<SourceListResponse> SourceListByType(const Ctx& ctx, const std::string& abbreviation) = 0;
  virtual Error SourceRename(const Ctx& ctx, const std::string& name, const std::string& new_name) = 0;
  virtual Error SourceDelete(const Ctx& ctx, const std::string& name) = 0;
  virtual Result<std::vector<Package>> SourcePackageList(const Ctx& ctx, const std::string& source,
                                                         const std::string& name, const std::string& pattern,
                                                         const std::string& bioc_version, int64_t page,
                                                         int64_t page_size) = 0;
  virtual Result<std::vector<VSXExtension>> SourceVSXPackageList(const Ctx& ctx, const std::string& source,
                                                                 const std::string& name, const std::string& pattern,
                                                                 int64_t page, int64_t page_size) = 0;
  virtual Result<std::vector<records::MacroAudit>> SourceTransactionList(const Ctx& ctx, const std::string& repo,
                                                                         const std::string& source, int64_t page,
                                                                         int64_t page_size) = 0;
  virtual Result<SyncStartResult> SourceSync(const Ctx& ctx, const std::string& full_path) = 0;
  virtual Result<SyncStartResult> SourceSyncBioc(const Ctx& ctx, const std::string& bioc_version,
                                                 const std::string& full_path) = 0;
  virtual Result<SyncStartResult> SourceSyncRSFPyPI(const Ctx& ctx, const std::string& full_path) = 0;
  virtual Error SourceSyncVulns(const Ctx& ctx) = 0;

  // Repositories, their subscriptions and listings, and the server's status.
  virtual Result<std::vector<records::RepoRecord>> RepoList(const Ctx& ctx) = 0;
  virtual Result<records::RepoRecord> RepoGetByName(const Ctx& ctx, const std::string& name) = 0;
  virtual Result<std::vector<records::RepoRecord>> RepoGetBySourceName(const Ctx& ctx, const std::string& source) = 0;
  virtual Result<records::RepoRecord> RepoCreate(const Ctx& ctx, const std::string& name,
                                                 const std::string& description, repo::RepoType kind,
                                                 std::optional<bool> auth) = 0;
  virtual Error RepoEdit(const Ctx& ctx, const std::string& name, const std::string& new_name,
                         const std::string& description, bool hidden, std::optional<bool> auth) = 0;
  virtual Error RepoDelete(const Ctx& ctx, const std::string& name) = 0;
  virtual Result<records::RepoRecord> RepoAppendSource(const Ctx& ctx, const std::string& repo,
                                                       const std::string& source, const std::string& bioc_version) = 0;
  virtual Error RepoRemoveSource(const Ctx& ctx, const std::string& repo, const std::string& source) = 0;
  virtual Error RepoReorderSources(const Ctx& ctx, const std::string& repo,
                                   const std::vector<std::uint64_t>& source_ids) = 0;
  virtual Result<std::vector<records::SourceRecord>> RepoSourceList(const Ctx& ctx, const std::string& repo) = 0;
  virtual Result<std::vector<Package>> RepoPackageList(const Ctx& ctx, const std::string& repo, const std::string& name,
                                                       const std::string& pattern, const std::string& bioc_version,
                                                       int64_t page, int64_t page_size) = 0;
  virtual Result<std::vector<VSXExtension>> RepoVSXPackageList(const Ctx& ctx, const std::string& repo,
                                                               const std::string& name, const std::string& pattern,
                                                               int64_t page, int64_t page_size) = 0;
  virtual Result<sysreqs::RepoSystemReqsResult> RepoSysreqs(const Ctx& ctx, const std::string& repo,
                                                            const Strings& packages, const std::string& distribution,
                                                            const std::string& release,
                                                            const std::string& bioc_version) = 0;
  virtual Result<sysreqs::RepoSystemReqsResult> RepoSysreqsAll(const Ctx& ctx, const std::string& repo,
                                                               const std::string& distribution,
                                                               const std::string& release,
                                                               const std::string& bioc_version) = 0;
  virtual Result<std::map<std::string, Strings>> RepoAllBinaryASHes(const Ctx& ctx, const std::string& repo,
                                                                    const std::string& package) = 0;
  virtual Result<std::vector<bioconductor::BioconductorVersion>> BiocVersions(const Ctx& ctx) = 0;
  virtual Result<operations::Status> Status(const Ctx& ctx) = 0;
  virtual Result<operations::VerifyAuth> VerifyAuth(const Ctx& ctx) = 0;

  // The service and its cluster. Waits happen inside the server while the request is open.
  virtual Error Hup(const Ctx& ctx) = 0;
  virtual Error Offline(const Ctx& ctx, int64_t timeout_seconds) = 0;
  virtual Error Online(const Ctx& ctx) = 0;
  virtual Result<std::vector<records::ClusterNodeRecord>> ClusterNodes(const Ctx& ctx) = 0;
  virtual Result<ModeRequestResult> ClusterOffline(const Ctx& ctx, int64_t timeout_seconds, const Strings& nodes) = 0;
  virtual Result<ModeRequestResult> ClusterOnline(const Ctx& ctx, int64_t timeout_seconds, const Strings& nodes) = 0;
  virtual Error Evict(const Ctx& ctx, const std::string& type) = 0;

  // Blocklist rules and metadata entries. Delete takes an id, a comma-separated list, a range or "all".
  virtual Result<records::BlocklistRuleRecord> BlocklistRuleGet(const Ctx& ctx, std::uint64_t id) = 0;
  virtual Result<std::vector<records::BlocklistRuleRecord>> BlocklistRuleList(const Ctx& ctx) = 0;
  virtual Result<records::BlocklistRuleRecord> BlocklistRuleCreate(const Ctx& ctx, const BlockRuleRequest& rule) = 0;
  virtual WithError<BulkRuleResponse> BlocklistRuleBulkCreate(const Ctx& ctx, const BlockRuleBulkRequest& rules) = 0;
  virtual Result<records::BlocklistRuleRecord> BlocklistRuleEdit(const Ctx& ctx, const BlockRuleRequest& rule) = 0;
  virtual Error BlocklistRuleDelete(const Ctx& ctx, const std::string& ids) = 0;
  virtual Result<BlocklistTestResult> BlocklistTest(const Ctx& ctx, const std::string& package_name,
                                                    const std::string& repo, const std::string& version,
                                                    const std::string& bioc_version) = 0;
  virtual Result<metadata::Metadata> MetadataGet(const Ctx& ctx, std::uint64_t id) = 0;
  virtual Result<std::vector<metadata::Metadata>> MetadataList(const Ctx& ctx) = 0;
  virtual Result<metadata::Metadata> MetadataCreate(const Ctx& ctx, const MetadataRequest& entry) = 0;
  virtual WithError<MetadataResponse> MetadataBulkCreate(const Ctx& ctx, const MetadataBulkRequest& entries) = 0;
  virtual Error MetadataDelete(const Ctx& ctx, const std::string& ids) = 0;

  // Git builders and credentials, tokens, URL identifiers, the bootstrap exchange, key rotation and
  // server settings. Token ids and identifiers are sent as typed when they have their form.
  virtual Result<GitBuilderCreateResponse> GitBuilderCreate(const Ctx& ctx, const std::string& source,
                                                            const GitBuilderCreatePayload& payload) = 0;
  virtual Error GitBuilderEdit(const Ctx& ctx, const std::string& source, const std::string& builder,
                               const std::string& url, const std::string& credential, const std::string& branch,
                               const std::string& subdir, bool remove_subdir, bool remove_credential,
                               records::NullInt64 submodule_recursion, records::NullInt64 clone_depth) = 0;
  virtual Error GitBuilderDelete(const Ctx& ctx, std::uint64_t id) = 0;
  virtual Result<GitBuilderListResponse> GitBuilderList(const Ctx& ctx) = 0;
  virtual Result<GitBuilderCreateResponse> GitBuilderRun(const Ctx& ctx, std::uint64_t id, bool rerun, bool wait,
                                                         const std::string& tag, const std::string& commit) = 0;
  virtual Result<std::optional<git::GitBuilderRunRecordWithOutput>> GitBuilderRunRecord(const Ctx& ctx,
                                                                                        std::uint64_t id) = 0;
  virtual Result<std::vector<git::GitBuilderRunRecordWithVersion>> GitBuilderRunRecords(
      const Ctx& ctx, const std::string& builder, const std::string& source, int64_t limit, int64_t page) = 0;
  virtual Error GitBuilderSetBuildDir(const Ctx& ctx, const std::string& dir) = 0;
  virtual Result<GitCredentialCreateResponse> GitCredentialCreate(const Ctx& ctx,
                                                                  const GitCredentialCreatePayload& payload) = 0;
  virtual Result<GitCredentialEditResponse> GitCredentialEdit(const Ctx& ctx,
                                                              const GitCredentialEditPayload& payload) = 0;
  virtual Error GitCredentialDelete(const Ctx& ctx, std::uint64_t id) = 0;
  virtual Result<GitCredentialListResponse> GitCredentialList(const Ctx& ctx) = 0;
  virtual Error SetLogLevel(const Ctx& ctx, const std::string& level) = 0;
  virtual Result<CreateUrlResult> UrlCreate(const Ctx& ctx, const CreateUrlPayload& payload, bool no_alias) = 0;
  virtual Result<pins::SourceTxPins> UrlDecode(const Ctx& ctx, const std::string& identifier) = 0;
  virtual Result<TokenCreateResult> TokenCreate(const Ctx& ctx, const std::string& scope, const std::string& subject,
                                                const std::string& description, const std::string& expiry,
                                                const Strings& sources, const Strings& repos) = 0;
  virtual Result<TokenRevokeResult> TokenRevoke(const Ctx& ctx, const std::string& id) = 0;
  virtual Result<std::vector<TokenWithMetadata>> TokensList(const Ctx& ctx, records::FilterSetting revoked,
                                                            records::FilterSetting expired) = 0;
  virtual Result<BootstrapResponse> Bootstrap(const Ctx& ctx, const std::string& message,
                                              const std::string& signature) = 0;
  virtual Result<EncryptionResponse> EncryptionKeyRotate(const Ctx& ctx) = 0;
  virtual Error SourceSyncOpenVSX(const Ctx& ctx) = 0;

  // Package uploads, removals and curated updates. The R uploads check the whole file list locally
  // first (paths: a comma list with patterns and folders; list_file: a CSV list in its place) and
  // then stream every file in one request; a refused or failed exchange is a ClientError.
  virtual Result<std::int64_t> PackageInstall(const Ctx& ctx, const std::string& source, const std::string& paths,
                                              const std::string& list_file, bool overwrite) = 0;
  virtual Result<BinaryInstallOutcome> BinaryInstall(const Ctx& ctx, const std::string& source,
                                                     const std::string& paths, const std::string& list_file,
                                                     bool overwrite, const std::string& distribution,
                                                     const std::string& repository, const std::string& snapshot,
                                                     const std::string& special_path) = 0;
  virtual Error PythonPackageInstall(const Ctx& ctx, const std::string& source, const python::PackageFile& file,
                                     bool overwrite) = 0;
  virtual Result<VSXInstallResult> VSXPackageInstall(const Ctx& ctx, const std::string& source,
                                                     const std::string& path) = 0;
  virtual Error VSXPackageDelete(const Ctx& ctx, const std::string& source, const std::string& extension,
                                 const std::string& scope) = 0;
  virtual Error PackageArchive(const Ctx& ctx, const std::string& source, const std::string& package) = 0;
  virtual Error PackageDelete(const Ctx& ctx, const std::string& source, const std::string& package,
                              const std::string& scope, const std::string& comment) = 0;
  virtual Result<CuratedPyPIUpdateResponse> CuratedPyPIUpdate(const Ctx& ctx, const std::string& source,
                                                              const std::string& requirements,
                                                              const std::string& snapshot, bool dry_run) = 0;
  virtual Result<CuratedCRANRSFUpdateResponse> CuratedCRANUpdateRSF(const Ctx& ctx, const std::string& source,
                                                                    const std::string& requirements,
                                                                    const std::string& snapshot, bool dry_run,
                                                                    bool add) = 0;
  virtual Result<CRANSnapshotRSFUpdateResponse> CRANSnapshotUpdateRSF(const Ctx& ctx, const std::string& source,
                                                                      const std::string& snapshot, bool dry_run) = 0;
};

// The operations over one client. The remote and the local-socket client differ only in the
// QUVOClient they hold.
std::shared_ptr<AdminClient> NewAdminClient(client::QUVOClient client);

}  // namespace qv::operations
