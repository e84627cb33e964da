// The operations of AdminClient over one QUVOClient; each builds the call of its row and hands it to
// the client core's executor. Split over one source file per family of operations.
#pragma once

#include "client/call.h"
#include "client/operations/admin_client.h"

namespace qv::operations {

// Execute with the answer decoded into a fresh T.
template <class T>
Result<T> Run(const client::QUVOClient& c, const Ctx& ctx, client::Call call) {
  T out{};
  if (Error err = client::Execute(c, ctx, std::move(call), out)) return err;
  return out;
}

// The operations table over one client of the server, remote or local alike.
class QUVOAdminClient final : public AdminClient {
 public:
  explicit QUVOAdminClient(client::QUVOClient client) : client_(std::move(client)) {}

  Result<DeviceAuthResponse> AuthDeviceInit(const Ctx& ctx, const std::string& challenge) override;
  Result<AccessTokenResponse> AuthDeviceComplete(const Ctx& ctx, const std::string& verifier,
                                                 const std::string& device_code) override;
  Result<TokenExchangeResponse> AuthDeviceTokenExchange(const Ctx& ctx, const std::string& identity_token) override;
  Result<records::SourceRecord> SourceCreate(const Ctx& ctx, const std::string& name, source::SourceType kind,
                                             const std::string& pin, bool strict, bool no_archived,
                                             const std::string& include) override;
  Result<records::SourceRecord> SourceGetByName(const Ctx& ctx, const std::string& name) override;
  Result<SourceListResponse> SourceList(const Ctx& ctx) override;
  Result<SourceListResponse> SourceListByType(const Ctx& ctx, const std::string& abbreviation) override;
  Error SourceRename(const Ctx& ctx, const std::string& name, const std::string& new_name) override;
  Error SourceDelete(const Ctx& ctx, const std::string& name) override;
  Result<std::vector<Package>> SourcePackageList(const Ctx& ctx, const std::string& source, const std::string& name,
                                                 const std::string& pattern, const std::string& bioc_version,
                                                 int64_t page, int64_t page_size) override;
  Result<std::vector<VSXExtension>> SourceVSXPackageList(const Ctx& ctx, const std::string& source,
                                                         const std::string& name, const std::string& pattern,
                                                         int64_t page, int64_t page_size) override;
  Result<std::vector<records::MacroAudit>> SourceTransactionList(const Ctx& ctx, const std::string& repo,
                                                                 const std::string& source, int64_t page,
                                                                 int64_t page_size) override;
  Result<SyncStartResult> SourceSync(const Ctx& ctx, const std::string& full_path) override;
  Result<SyncStartResult> SourceSyncBioc(const Ctx& ctx, const std::string& bioc_version,
                                         const std::string& full_path) override;
  Result<SyncStartResult> SourceSyncRSFPyPI(const Ctx& ctx, const std::string& full_path) override;
  Error SourceSyncVulns(const Ctx& ctx) override;
  Result<std::vector<records::RepoRecord>> RepoList(const Ctx& ctx) override;
  Result<records::RepoRecord> RepoGetByName(const Ctx& ctx, const std::string& name) override;
  Result<std::vector<records::RepoRecord>> RepoGetBySourceName(const Ctx& ctx, const std::string& source) override;
  Result<records::RepoRecord> RepoCreate(const Ctx& ctx, const std::string& name, const std::string& description,
                                         repo::RepoType kind, std::optional<bool> auth) override;
  Error RepoEdit(const Ctx& ctx, const std::string& name, const std::string& new_name, const std::string& description,
                 bool hidden, std::optional<bool> auth) override;
  Error RepoDelete(const Ctx& ctx, const std::string& name) override;
  Result<records::RepoRecord> RepoAppendSource(const Ctx& ctx, const std::string& repo, const std::string& source,
                                               const std::string& bioc_version) override;
  Error RepoRemoveSource(const Ctx& ctx, const std::string& repo, const std::string& source) override;
  Error RepoReorderSources(const Ctx& ctx, const std::string& repo,
                           const std::vector<std::uint64_t>& source_ids) override;
  Result<std::vector<records::SourceRecord>> RepoSourceList(const Ctx& ctx, const std::string& repo) override;
  Result<std::vector<Package>> RepoPackageList(const Ctx& ctx, const std::string& repo, const std::string& name,
                                               const std::string& pattern, const std::string& bioc_version,
                                               int64_t page, int64_t page_size) override;
  Result<std::vector<VSXExtension>> RepoVSXPackageList(const Ctx& ctx, const std::string& repo, const std::string& name,
                                                       const std::string& pattern, int64_t page,
                                                       int64_t page_size) override;
  Result<sysreqs::RepoSystemReqsResult> RepoSysreqs(const Ctx& ctx, const std::string& repo, const Strings& packages,
                                                    const std::string& distribution, const std::string& release,
                                                    const std::string& bioc_version) override;
  Result<sysreqs::RepoSystemReqsResult> RepoSysreqsAll(const Ctx& ctx, const std::string& repo,
                                                       const std::string& distribution, const std::string& release,
                                                       const std::string& bioc_version) override;
  Result<std::map<std::string, Strings>> RepoAllBinaryASHes(const Ctx& ctx, const std::string& repo,
                                                            const std::string& package) override;
  Result<std::vector<bioconductor::BioconductorVersion>> BiocVersions(const Ctx& ctx) override;
  Result<operations::Status> Status(const Ctx& ctx) override;
  Result<operations::VerifyAuth> VerifyAuth(const Ctx& ctx) override;
  Error Hup(const Ctx& ctx) override;
  Error Offline(const Ctx& ctx, int64_t timeout_seconds) override;
  Error Online(const Ctx& ctx) override;
  Result<std::vector<records::ClusterNodeRecord>> ClusterNodes(const Ctx& ctx) override;
  Result<ModeRequestResult> ClusterOffline(const Ctx& ctx, int64_t timeout_seconds, const Strings& nodes) override;
  Result<ModeRequestResult> ClusterOnline(const Ctx& ctx, int64_t timeout_seconds, const Strings& nodes) override;
  Error Evict(const Ctx& ctx, const std::string& type) override;
  Result<records::BlocklistRuleRecord> BlocklistRuleGet(const Ctx& ctx, std::uint64_t id) override;
  Result<std::vector<records::BlocklistRuleRecord>> BlocklistRuleList(const Ctx& ctx) override;
  Result<records::BlocklistRuleRecord> BlocklistRuleCreate(const Ctx& ctx, const BlockRuleRequest& rule) override;
  WithError<BulkRuleResponse> BlocklistRuleBulkCreate(const Ctx& ctx, const BlockRuleBulkRequest& rules) override;
  Result<records::BlocklistRuleRecord> BlocklistRuleEdit(const Ctx& ctx, const BlockRuleRequest& rule) override;
  Error BlocklistRuleDelete(const Ctx& ctx, const std::string& ids) override;
  Result<BlocklistTestResult> BlocklistTest(const Ctx& ctx, const std::string& package_name, const std::string& repo,
                                            const std::string& version, const std::string& bioc_version) override;
  Result<metadata::Metadata> MetadataGet(const Ctx& ctx, std::uint64_t id) override;
  Result<std::vector<metadata::Metadata>> MetadataList(const Ctx& ctx) override;
  Result<metadata::Metadata> MetadataCreate(const Ctx& ctx, const MetadataRequest& entry) override;
  WithError<MetadataResponse> MetadataBulkCreate(const Ctx& ctx, const MetadataBulkRequest& entries) override;
  Error MetadataDelete(const Ctx& ctx, const std::string& ids) override;
  Result<GitBuilderCreateResponse> GitBuilderCreate(const Ctx& ctx, const std::string& source,
                                                    const GitBuilderCreatePayload& payload) override;
  Error GitBuilderEdit(const Ctx& ctx, const std::string& source, const std::string& builder, const std::string& url,
                       const std::string& credential, const std::string& branch, const std::string& subdir,
                       bool remove_subdir, bool remove_credential, records::NullInt64 submodule_recursion,
                       records::NullInt64 clone_depth) override;
  Error GitBuilderDelete(const Ctx& ctx, std::uint64_t id) override;
  Result<GitBuilderListResponse> GitBuilderList(const Ctx& ctx) override;
  Result<GitBuilderCreateResponse> GitBuilderRun(const Ctx& ctx, std::uint64_t id, bool rerun, bool wait,
                                                 const std::string& tag, const std::string& commit) override;
  Result<std::optional<git::GitBuilderRunRecordWithOutput>> GitBuilderRunRecord(const Ctx& ctx,
                                                                                std::uint64_t id) override;
  Result<std::vector<git::GitBuilderRunRecordWithVersion>> GitBuilderRunRecords(const Ctx& ctx,
                                                                                const std::string& builder,
                                                                                const std::string& source,
                                                                                int64_t limit, int64_t page) override;
  Error GitBuilderSetBuildDir(const Ctx& ctx, const std::string& dir) override;
  Result<GitCredentialCreateResponse> GitCredentialCreate(const Ctx& ctx,
                                                          const GitCredentialCreatePayload& payload) override;
  Result<GitCredentialEditResponse> GitCredentialEdit(const Ctx& ctx, const GitCredentialEditPayload& payload) override;
  Error GitCredentialDelete(const Ctx& ctx, std::uint64_t id) override;
  Result<GitCredentialListResponse> GitCredentialList(const Ctx& ctx) override;
  Error SetLogLevel(const Ctx& ctx, const std::string& level) override;
  Result<CreateUrlResult> UrlCreate(const Ctx& ctx, const CreateUrlPayload& payload, bool no_alias) override;
  Result<pins::SourceTxPins> UrlDecode(const Ctx& ctx, const std::string& identifier) override;
  Result<TokenCreateResult> TokenCreate(const Ctx& ctx, const std::string& scope, const std::string& subject,
                                        const std::string& description, const std::string& expiry,
                                        const Strings& sources, const Strings& repos) override;
  Result<TokenRevokeResult> TokenRevoke(const Ctx& ctx, const std::string& id) override;
  Result<std::vector<TokenWithMetadata>> TokensList(const Ctx& ctx, records::FilterSetting revoked,
                                                    records::FilterSetting expired) override;
  Result<BootstrapResponse> Bootstrap(const Ctx& ctx, const std::string& message,
                                      const std::string& signature) override;
  Result<EncryptionResponse> EncryptionKeyRotate(const Ctx& ctx) override;
  Error SourceSyncOpenVSX(const Ctx& ctx) override;
  Result<std::int64_t> PackageInstall(const Ctx& ctx, const std::string& source, const std::string& paths,
                                      const std::string& list_file, bool overwrite) override;
  Result<BinaryInstallOutcome> BinaryInstall(const Ctx& ctx, const std::string& source, const std::string& paths,
                                             const std::string& list_file, bool overwrite,
                                             const std::string& distribution, const std::string& repository,
                                             const std::string& snapshot, const std::string& special_path) override;
  Error PythonPackageInstall(const Ctx& ctx, const std::string& source, const python::PackageFile& file,
                             bool overwrite) override;
  Result<VSXInstallResult> VSXPackageInstall(const Ctx& ctx, const std::string& source,
                                             const std::string& path) override;
  Error VSXPackageDelete(const Ctx& ctx, const std::string& source, const std::string& extension,
                         const std::string& scope) override;
  Error PackageArchive(const Ctx& ctx, const std::string& source, const std::string& package) override;
  Error PackageDelete(const Ctx& ctx, const std::string& source, const std::string& package,
                      const std::string& scope, const std::string& comment) override;
  Result<CuratedPyPIUpdateResponse> CuratedPyPIUpdate(const Ctx& ctx, const std::string& source,
                                                      const std::string& requirements, const std::string& snapshot,
                                                      bool dry_run) override;
  Result<CuratedCRANRSFUpdateResponse> CuratedCRANUpdateRSF(const Ctx& ctx, const std::string& source,
                                                            const std::string& requirements,
                                                            const std::string& snapshot, bool dry_run,
                                                            bool add) override;
  Result<CRANSnapshotRSFUpdateResponse> CRANSnapshotUpdateRSF(const Ctx& ctx, const std::string& source,
                                                              const std::string& snapshot, bool dry_run) override;

 private:
  Result<SyncStartResult> Sync(const Ctx& ctx, const std::string& path, const std::string& bioc_version,
                               const std::string& full_path);
  template <class T>
  Result<std::vector<T>> Listing(const Ctx& ctx, client::Call call);
  Result<sysreqs::RepoSystemReqsResult> repoSysreqs(const Ctx& ctx, const std::string& repo,
                                                    const client::Query& query);

  client::QUVOClient client_;
};

}  // namespace qv::operations
