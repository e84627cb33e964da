// Sign-in settings at server start: the OpenID Connect provider, the federated identity providers
// and the group and role scope mappings are completed and checked; afterwards the server reads
// their audience and subject patterns, the client secret and the mappings of one provider.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "config/configuration.h"
#include "config/crypt/key.h"
#include "foundation/errors.h"

namespace qv::config {

// The device authorization types, in the order the error message lists them.
const std::vector<std::string>& DeviceAuthTypes();

// One error per invalid scope text, in list order.
std::vector<Error> validateScopes(const std::vector<std::string>& scopes);
// Every scope list of the configuration; unlike the other checks it gathers all problems into one
// joined error, its lines sorted so that the text does not depend on subsection order.
Error ValidateScopes(const Configuration& c);

// The OpenID Connect audience is the client id, matched whole and literally.
Error ValidateAudience(const OpenIDConnectConfig& oidc);
std::unique_ptr<const RE2> AudienceRegex(const OpenIDConnectConfig& oidc);

// A federated provider's Audience and Subject are patterns used as written (no anchors added).
Error ValidateAudience(const IdentityFederationConfig& provider);
Error ValidateSubject(const IdentityFederationConfig& provider);
std::unique_ptr<const RE2> AudienceRegex(const IdentityFederationConfig& provider);
std::unique_ptr<const RE2> SubjectRegex(const IdentityFederationConfig& provider);

// Both patterns of every provider, and no two providers with the same audience and subject.
Error ValidateIdentityFederation(const std::map<std::string, IdentityFederationConfig>& providers);

// The client secret from ClientSecret or from the file ClientSecretFile (trimmed), decrypted with
// key when it decrypts and used as written otherwise; a null key means no key.
Result<std::string> LoadClientSecret(const OpenIDConnectConfig& oidc,
                                     const std::shared_ptr<const crypt::Key>& key);

// The mappings of one provider, by subsection name, pointing into the given map (which must
// outlive the result). Mappings without providers belong to the OpenID Connect provider, selected
// by the empty name; others are selected when a provider equals name ignoring case.
std::map<std::string, const GroupToScopeMapping*> ForProvider(const GroupToScopeMappingMap& mappings,
                                                              std::string_view name);
std::map<std::string, const RoleToScopeMapping*> ForProvider(const RoleToScopeMappingMap& mappings,
                                                             std::string_view name);

// Resolves a file setting to its absolute path; with must_exist, a missing file is an error.
using FileResolver = std::function<Result<std::string>(const std::string& path, bool must_exist)>;

// The sign-in steps of the server-start resolution, in order; the first failure stops them. Fills
// MaxAuthenticationAge, the resolved ClientSecretFile, the concrete DeviceAuthType and the
// federated providers' claim defaults, which stay changed when a later step fails.
Error resolveAuthentication(Configuration& c, const FileResolver& resolve_file);

}  // namespace qv::config
