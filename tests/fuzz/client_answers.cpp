// The answers of the server as the API client reads them. Every answer record an operation decodes,
// alone and in the lists some operations receive, is a JSON fixed point: what a body decodes to is
// written, read back without error into a fresh value and written to the same text. The error
// bodies are fixed points too, and the status check turns every unexpected status into an error,
// whatever the body, and lets the expected one pass.
#include <map>
#include <string>
#include <vector>

#include "client/api_errors.h"
#include "client/operations/admin_client.h"
#include "client/status_check.h"
#include "json_round_trip.h"

namespace {

using qv::fuzz::JsonRoundTrip;
namespace ops = qv::operations;

void AnswerRecords(std::string_view text) {
  JsonRoundTrip<ops::DeviceAuthResponse>(text);
  JsonRoundTrip<ops::AccessTokenResponse>(text);
  JsonRoundTrip<ops::TokenExchangeResponse>(text);
  JsonRoundTrip<ops::SourceListResponse>(text);
  JsonRoundTrip<ops::SyncStartResult>(text);
  JsonRoundTrip<std::vector<ops::SourceResponse>>(text);
  JsonRoundTrip<ops::Status>(text);
  JsonRoundTrip<ops::VerifyAuth>(text);
  JsonRoundTrip<ops::ModeRequestResult>(text);
  JsonRoundTrip<ops::BlocklistTestResult>(text);
  JsonRoundTrip<ops::BulkRuleResponse>(text);
  JsonRoundTrip<ops::MetadataResponse>(text);
  JsonRoundTrip<ops::GitBuilderCreateResponse>(text);
  JsonRoundTrip<ops::GitBuilderListResponse>(text);
  JsonRoundTrip<ops::GitCredentialIdResponse>(text);
  JsonRoundTrip<ops::GitCredentialListResponse>(text);
  JsonRoundTrip<ops::TokenCreateResult>(text);
  JsonRoundTrip<ops::TokenRevokeResult>(text);
  JsonRoundTrip<std::vector<ops::TokenWithMetadata>>(text);
  JsonRoundTrip<ops::CreateUrlResult>(text);
  JsonRoundTrip<ops::BootstrapResponse>(text);
  JsonRoundTrip<ops::EncryptionResponse>(text);
  JsonRoundTrip<std::vector<ops::Package>>(text);
  JsonRoundTrip<std::vector<ops::VSXExtension>>(text);
  JsonRoundTrip<std::vector<ops::BinaryInstallResult>>(text);
  JsonRoundTrip<ops::VSXInstallResult>(text);
  JsonRoundTrip<ops::CuratedPyPIUpdateResponse>(text);
  JsonRoundTrip<ops::CuratedCRANRSFUpdateResponse>(text);
  JsonRoundTrip<ops::CRANSnapshotRSFUpdateResponse>(text);
  JsonRoundTrip<std::vector<qv::records::ClusterNodeRecord>>(text);
  JsonRoundTrip<std::vector<qv::records::MacroAudit>>(text);
  JsonRoundTrip<std::vector<qv::metadata::Metadata>>(text);
  JsonRoundTrip<qv::pins::SourceTxPins>(text);
  JsonRoundTrip<std::vector<qv::bioconductor::BioconductorVersion>>(text);
  JsonRoundTrip<std::optional<qv::git::GitBuilderRunRecordWithOutput>>(text);
  JsonRoundTrip<std::vector<qv::git::GitBuilderRunRecordWithVersion>>(text);
  JsonRoundTrip<qv::sysreqs::RepoSystemReqsResult>(text);
  JsonRoundTrip<std::map<std::string, ops::Strings>>(text);
  JsonRoundTrip<std::map<std::string, bool>>(text);
}

void ErrorBodies(std::string_view text) {
  JsonRoundTrip<qv::client::DefaultApiError>(text);
  JsonRoundTrip<qv::client::TokenErrorResponse>(text);
  JsonRoundTrip<qv::client::ApiErrorWithTypedPayload<ops::MetadataResponse>>(text);
  JsonRoundTrip<qv::client::ApiErrorWithTypedPayload<ops::BulkRuleResponse>>(text);

  QV_FUZZ_CHECK(!qv::client::StatusCheckOnBody(200, 200, text, {}));
  for (int status : {400, 401, 404, 500, 503}) QV_FUZZ_CHECK(qv::client::StatusCheckOnBody(200, status, text, {}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = qv::fuzz::AsText(data, size);
  ErrorBodies(text);
  if (!qv::json::Parse(text)) return 0;
  AnswerRecords(text);
  return 0;
}
