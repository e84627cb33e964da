/*
 * Picks the region and one source of credentials for an S3 client from the environment, the shared
 * files and the credential endpoints. LoadSharedConfig first merges the profile out of both files,
 * then settles the region, because the token service's address depends on it, and then tries the
 * sources in a fixed order and stops at the first that is configured. Plain keys are wrapped as
 * they are. The networked sources only gather their settings at load time and put them in a fetch
 * function; a CachingProvider runs it at Retrieve, so an unreachable endpoint shows up there and
 * not while loading. The fetch functions hold copies of their settings and share ownership of the
 * transport, so they outlive the options and the environment lookup they were built from.
 */
#include "runtime/s3/shared_config.h"

#include <map>
#include <mutex>

#include <pugixml.hpp>

#include "foundation/io/read_file.h"
#include "foundation/json/json.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/text/time_layout.h"
#include "foundation/url/url.h"

namespace qv::s3 {
namespace {

using Section = std::map<std::string, std::string>;
using IniFile = std::map<std::string, Section>;

// The shared files' INI dialect: [section], key = value, comments after # or ; at a line's start.
// Indented lines continue the previous key's value (nested settings), which this client ignores.
Result<IniFile> ParseIni(const std::string& path, const std::string& content) {
  // A section that appears twice is merged into one, and a key that appears twice keeps its last
  // value.
  IniFile out;
  std::string current;
  bool in_section = false;
  int lineno = 0;
  for (const auto& raw : text::Split(content, "\n")) {
    ++lineno;
    std::string_view line = text::TrimSpace(raw);
    // The trimmed line is tested, so an indented comment is skipped as well.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Indentation is looked up in raw, since line has lost it. Before the first section there is
    // nothing to continue, so an indented line there is parsed like any other.
    if (!raw.empty() && (raw[0] == ' ' || raw[0] == '\t') && in_section) continue;
    if (line.front() == '[') {
      // A lone "[" fails here too, its last character being "[". What passes has at least two
      // characters, so size() - 2 below cannot wrap around.
      if (line.back() != ']') return Errorf("{}:{}: unterminated section header", path, lineno);
      current = std::string(text::TrimSpace(line.substr(1, line.size() - 2)));
      in_section = true;
      // Creates the section even if no key follows, so that a named profile with an empty section
      // still counts as found.
      out[current];
      continue;
    }
    // Only the first "=" splits the line: "k = ab=cd" gives the value "ab=cd". A "#" after the
    // value is not a comment and stays part of it.
    auto eq = line.find('=');
    if (eq == std::string_view::npos || !in_section) return Errorf("{}:{}: expected key = value", path, lineno);
    // Keys are stored in lower case, which is how the lookups below spell them; section names keep
    // their case.
    std::string key = text::AsciiLower(text::TrimSpace(line.substr(0, eq)));
    out[current][key] = std::string(text::TrimSpace(line.substr(eq + 1)));
  }
  return out;
}

// The file, or an empty one when it does not exist.
Result<std::optional<IniFile>> LoadIni(const sync::Context& ctx, const std::string& path) {
  auto content = io::ReadSmallFile(ctx, path);
  if (!content) {
    // Only a missing file is passed over. Other read failures, such as a cancelled context, go
    // back to the caller.
    if (IsNotExist(content.error())) return std::optional<IniFile>();
    return content.error();
  }
  auto ini = ParseIni(path, *content);
  if (!ini) return ini.error();
  return std::optional<IniFile>(std::move(*ini));
}

time::Time SystemNow() { return time::Time::FromSys(std::chrono::system_clock::now()); }

// Returns the same credentials at each call and looks at no expiry, which suits keys that were
// given without one.
class StaticProvider : public CredentialsProvider {
 public:
  explicit StaticProvider(Credentials c) : c_(std::move(c)) {}
  Result<Credentials> Retrieve(const sync::Context&) override { return c_; }

 private:
  Credentials c_;
};

// Carries an error from load time to the first Retrieve, so that a caller who needs only the
// region can still load the configuration.
class FailingProvider : public CredentialsProvider {
 public:
  explicit FailingProvider(Error e) : e_(std::move(e)) {}
  Result<Credentials> Retrieve(const sync::Context&) override { return e_; }

 private:
  Error e_;
};

// Keeps fetched credentials until five minutes before they expire; one fetch at a time.
class CachingProvider : public CredentialsProvider {
 public:
  CachingProvider(std::function<Result<Credentials>(const sync::Context&)> fetch,
                  std::function<time::Time()> now)
      : fetch_(std::move(fetch)), now_(std::move(now)) {}

  Result<Credentials> Retrieve(const sync::Context& ctx) override {
    // Held during the fetch as well: callers that arrive meanwhile wait, then find the new
    // credentials in cached_ and send no request of their own.
    std::lock_guard<std::mutex> lock(mu_);
    // The margin is 300 seconds in nanoseconds. With an expiry of 12:00:00, a call at 11:54:59 is
    // answered from the cache, while one at 11:55:00 fetches, as 12:00:00 is not before itself.
    // Credentials without an expiry are kept as long as the provider lives.
    if (cached_ && (!cached_->expires || now_().Add(300'000'000'000) .Before(*cached_->expires))) return *cached_;
    auto c = fetch_(ctx);
    // An error is not cached: cached_ stays as it was and the next call that needs a fetch tries
    // again.
    if (!c) return c.error();
    cached_ = *c;
    return *c;
  }

 private:
  std::function<Result<Credentials>(const sync::Context&)> fetch_;
  std::function<time::Time()> now_;
  std::mutex mu_;
  std::optional<Credentials> cached_;
};

// A text that does not parse gives a default Time, not an absent one, so the credentials are not
// taken for ones that never expire.
time::Time ParseExpiry(const std::string& s) {
  auto t = text::ParseTime(text::kRFC3339, s);
  return t ? t->UTC() : time::Time{};
}

// The JSON document of the container and instance endpoints.
struct CredentialsDocument {
  std::string AccessKeyId, SecretAccessKey, Token, Expiration;
  QV_RECORD(CredentialsDocument, QV_FIELD(AccessKeyId, "AccessKeyId", ""),
            QV_FIELD(SecretAccessKey, "SecretAccessKey", ""), QV_FIELD(Token, "Token", ""),
            QV_FIELD(Expiration, "Expiration", ""))
};

Result<Credentials> CredentialsFromJson(const std::string& source, const std::string& body) {
  // Parsed once on its own to tell an answer that is no JSON object from an object that lacks the
  // keys; the two get different errors.
  Result<json::Node> root = json::Parse(body);
  if (!root || root->kind() != json::Kind::kObject) return Error::New(source + ": the answer is not a JSON object");
  CredentialsDocument doc;
  IgnoreError(json::Unmarshal(body, doc), "a field of another type stays empty and shows as missing keys");
  Credentials c;
  c.access_key_id = doc.AccessKeyId;
  c.secret_access_key = doc.SecretAccessKey;
  c.session_token = doc.Token;
  // Without an Expiration the field stays unset, and CachingProvider then keeps the credentials
  // without a time limit.
  if (!doc.Expiration.empty()) c.expires = ParseExpiry(doc.Expiration);
  c.source = source;
  if (c.access_key_id.empty() || c.secret_access_key.empty())
    return Error::New(source + ": the answer holds no access key");
  return c;
}

// Takes a host with or without a port and compares the bare name.
bool IsLoopbackHost(const std::string& host) {
  std::string h = host;
  // Brackets mark an IPv6 address: "[::1]:80" becomes "::1". Otherwise a port is cut only when
  // there is a single colon, so "localhost:80" becomes "localhost" while a bare "::1" stays whole.
  if (!h.empty() && h.front() == '[') h = h.substr(1, h.find(']') - 1);
  else if (auto c = h.rfind(':'); c != std::string::npos && h.find(':') == c) h = h.substr(0, c);
  return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0;
}

// Reads an unset variable and an empty one alike, as "". It only refers to the lookup, so it must
// not outlive the options; the fetch functions therefore copy the strings they need and never
// capture it.
struct Env {
  const EnvLookup& lookup;
  std::string Get(const std::string& name) const {
    auto v = lookup(name);
    return v ? *v : "";
  }
};

using Clock = std::function<time::Time()>;
using Provider = std::shared_ptr<CredentialsProvider>;

// The profile's settings: the credentials file first, the config file for keys it lacks. Sets
// out.profile to the profile read; one that was named (option or AWS_PROFILE) must be in a file.
Result<Section> LoadProfile(const LoadOptions& opts, const Env& env, SharedConfig& out) {
  // Remembers whether somebody asked for this profile. Naming "default" explicitly counts as well,
  // and then it has to exist.
  bool named = !opts.profile.empty();
  out.profile = opts.profile;
  if (!named && !env.Get("AWS_PROFILE").empty()) {
    out.profile = env.Get("AWS_PROFILE");
    named = true;
  }
  if (out.profile.empty()) out.profile = "default";

  std::string home = env.Get("HOME");
  std::string config_path = env.Get("AWS_CONFIG_FILE");
  if (config_path.empty()) config_path = home + "/.aws/config";
  std::string creds_path = env.Get("AWS_SHARED_CREDENTIALS_FILE");
  if (creds_path.empty()) creds_path = home + "/.aws/credentials";
  auto config_file = LoadIni(opts.ctx, config_path);
  if (!config_file) return config_file.error();
  auto creds_file = LoadIni(opts.ctx, creds_path);
  if (!creds_file) return creds_file.error();

  Section profile;
  bool found = false;
  if (*creds_file) {
    // The credentials file names its sections by the bare profile name, "dev", unlike the config
    // file below.
    if (auto it = (*creds_file)->find(out.profile); it != (*creds_file)->end()) {
      profile = it->second;
      found = true;
    }
  }
  if (*config_file) {
    // For "dev" the config file's section is "profile dev". The default profile is looked up as
    // "default" first, then as "profile default".
    std::string name = out.profile == "default" ? "default" : "profile " + out.profile;
    auto it = (*config_file)->find(name);
    if (it == (*config_file)->end() && out.profile == "default") it = (*config_file)->find("profile default");
    if (it != (*config_file)->end()) {
      // emplace leaves a key that is already there alone, which gives the credentials file
      // precedence. If it holds the keys and the config file holds the keys and a region, only the
      // region is added.
      for (const auto& [k, v] : it->second) profile.emplace(k, v);
      found = true;
    }
  }
  // An absent default profile that nobody named is no error; the result is then an empty section,
  // and the later sources get their turn.
  if (named && !found) return Errorf("shared config profile \"{}\" not found in {} or {}", out.profile, config_path, creds_path);
  return profile;
}

// One exchange of the token file's identity token for credentials at the token service.
Result<Credentials> FetchWebIdentity(const sync::Context& ctx, HttpTransport& transport, const std::string& sts,
                                     const std::string& token_file, const std::string& role_arn,
                                     const std::string& session_name) {
  // Read anew at each fetch, so a token replaced in the file since the last one is picked up.
  auto token = io::ReadSmallFile(ctx, token_file);
  if (!token) return WrapMessage(token.error(), "web identity token: " + token.error().Message());
  // Must stay a named variable: the request borrows its bytes until the exchange is over.
  std::string body = CanonicalQuery({{"Action", "AssumeRoleWithWebIdentity"},
                                     {"Version", "2011-06-15"},
                                     {"RoleArn", role_arn},
                                     {"RoleSessionName", session_name},
                                     {"WebIdentityToken", std::string(text::TrimSpace(*token))}});
  HttpRequest req = NewRequest("POST", sts + "/", body);
  req.header.Add("Content-Type", "application/x-www-form-urlencoded");
  auto resp = transport.Do(ctx, req);
  if (!resp) return WrapMessage(resp.error(), "web identity credentials: " + resp.error().Message());
  if (resp->status / 100 != 2)
    return Errorf("web identity credentials: the token service answered status {}", resp->status);
  pugi::xml_document doc;
  if (!doc.load_buffer(resp->body.data(), resp->body.size()))
    return Error::New("web identity credentials: the answer is not XML");
  // pugixml gives an empty node for a missing child and "" for its value, so XML of another shape
  // passes through here without a crash and ends at the key check below.
  auto c = doc.child("AssumeRoleWithWebIdentityResponse").child("AssumeRoleWithWebIdentityResult").child("Credentials");
  Credentials out;
  out.access_key_id = c.child_value("AccessKeyId");
  out.secret_access_key = c.child_value("SecretAccessKey");
  out.session_token = c.child_value("SessionToken");
  out.expires = ParseExpiry(c.child_value("Expiration"));
  out.source = "web identity";
  if (out.access_key_id.empty() || out.secret_access_key.empty())
    return Error::New("web identity credentials: the answer holds no access key");
  return out;
}

// Credentials for a web identity token, named by the environment or the profile; none when neither
// names both a token file and a role.
Provider WebIdentityCredentials(const LoadOptions& opts, const Env& env, Section& profile, const std::string& region,
                                const std::shared_ptr<HttpTransport>& transport, const Clock& now) {
  std::string token_file = env.Get("AWS_WEB_IDENTITY_TOKEN_FILE");
  std::string role_arn = env.Get("AWS_ROLE_ARN");
  std::string session_name = env.Get("AWS_ROLE_SESSION_NAME");
  // The token file and the role are taken as a pair from one place. If the environment names just
  // one of them, both come from the profile; a session name from the environment is kept either
  // way.
  if (token_file.empty() || role_arn.empty()) {
    token_file = profile["web_identity_token_file"];
    role_arn = profile["role_arn"];
    if (session_name.empty()) session_name = profile["role_session_name"];
  }
  if (token_file.empty() || role_arn.empty()) return nullptr;
  // Chosen once at load time, so later refreshes use the same session name, for example
  // "qv-1700000000".
  if (session_name.empty()) session_name = "qv-" + std::to_string(now().Unix());
  std::string sts = opts.sts_endpoint;
  if (sts.empty()) sts = env.Get("AWS_ENDPOINT_URL_STS");
  if (sts.empty()) sts = region.empty() ? "https://sts.amazonaws.com" : "https://sts." + region + ".amazonaws.com";
  // Captured by value because the function runs long after opts, env and the profile are gone; the
  // shared transport is kept alive with it.
  auto fetch = [transport, sts, token_file, role_arn, session_name](const sync::Context& ctx) {
    return FetchWebIdentity(ctx, *transport, sts, token_file, role_arn, session_name);
  };
  return std::make_shared<CachingProvider>(fetch, now);
}

// Credentials from the container endpoint that the environment names; none when it names none.
Result<Provider> ContainerCredentials(const LoadOptions& opts, const Env& env,
                                      const std::shared_ptr<HttpTransport>& transport, const Clock& now) {
  std::string relative = env.Get("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
  std::string full = env.Get("AWS_CONTAINER_CREDENTIALS_FULL_URI");
  if (relative.empty() && full.empty()) return Provider();
  std::string address;
  // The relative setting wins when both are present, and the full one is then not even parsed.
  if (!relative.empty()) {
    std::string host = opts.container_endpoint.empty() ? "http://169.254.170.2" : opts.container_endpoint;
    address = host + relative;
  } else {
    auto u = url::Parse(full);
    if (!u) {
      // The parse error may quote the address, so a password in it is hidden before the message is
      // built.
      Error shown = url::HidePasswordInError(u.error());
      return WrapMessage(shown, "AWS_CONTAINER_CREDENTIALS_FULL_URI: " + shown.Message());
    }
    // A token sent in clear may only go to this machine.
    if (!(u->Scheme == "https" || (u->Scheme == "http" && IsLoopbackHost(u->Host))))
      return Error::New("AWS_CONTAINER_CREDENTIALS_FULL_URI must use https or a loopback host");
    address = full;
  }
  std::string auth = env.Get("AWS_CONTAINER_AUTHORIZATION_TOKEN");
  std::string auth_file = env.Get("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE");
  auto fetch = [transport, address, auth, auth_file](const sync::Context& ctx) -> Result<Credentials> {
    HttpRequest req = NewRequest("GET", address);
    std::string token = auth;
    // The file is read at each fetch and takes the place of the token from the variable, so a
    // renewed token is used without loading again.
    if (!auth_file.empty()) {
      auto t = io::ReadSmallFile(ctx, auth_file);
      if (!t) return WrapMessage(t.error(), "container credentials: " + t.error().Message());
      token = std::string(text::TrimSpace(*t));
    }
    if (!token.empty()) req.header.Add("Authorization", token);
    auto resp = transport->Do(ctx, req);
    if (!resp) return WrapMessage(resp.error(), "container credentials: " + resp.error().Message());
    if (resp->status != 200) return Errorf("container credentials: the endpoint answered status {}", resp->status);
    return CredentialsFromJson("container credentials", resp->body);
  };
  return Provider(std::make_shared<CachingProvider>(fetch, now));
}

// The instance metadata endpoint, version 2 (a session token first) with a fall-back to version 1;
// the last place looked, so its failure names them all.
Provider InstanceMetadataCredentials(const LoadOptions& opts, const Env& env,
                                     const std::shared_ptr<HttpTransport>& transport, const Clock& now) {
  std::string disabled = text::AsciiLower(env.Get("AWS_EC2_METADATA_DISABLED"));
  // Ends the chain with a provider that fails on use; loading still succeeds and the region
  // remains usable.
  if (disabled == "true") {
    return std::make_shared<FailingProvider>(
        Error::New("no S3 credentials: none in the environment, the shared files or the container settings, and "
                   "the instance metadata endpoint is disabled"));
  }
  std::string imds = opts.instance_metadata_endpoint;
  if (imds.empty()) imds = env.Get("AWS_EC2_METADATA_SERVICE_ENDPOINT");
  if (imds.empty()) imds = "http://169.254.169.254";
  while (!imds.empty() && imds.back() == '/') imds.pop_back();
  auto fetch = [transport, imds](const sync::Context& ctx) -> Result<Credentials> {
    auto fail = [](const Error& e) {
      return WrapMessage(e, "no S3 credentials found (environment, shared files, instance metadata): " + e.Message());
    };
    // A new session token is requested for each credentials fetch; its requested lifetime of 21600
    // seconds is six hours.
    HttpRequest token = NewRequest("PUT", imds + "/latest/api/token");
    token.header.Add("X-aws-ec2-metadata-token-ttl-seconds", "21600");
    auto tok = transport->Do(ctx, token);
    // Only an answer with another status leads to version 1. If the exchange itself fails, the
    // fetch ends here and no role query is sent.
    if (!tok) return fail(tok.error());
    // Each query carries the session token when the endpoint gave one (version 2), else none.
    auto query = [&tok](std::string address) {
      HttpRequest req = NewRequest("GET", std::move(address));
      if (tok->status == 200) req.header.Add("X-aws-ec2-metadata-token", tok->body);
      return req;
    };
    std::string base = imds + "/latest/meta-data/iam/security-credentials/";
    auto role = transport->Do(ctx, query(base));
    if (!role) return fail(role.error());
    if (role->status != 200)
      return fail(Errorf("instance metadata: the role query answered status {}", role->status));
    // The answer lists role names by line and the first is used: "my-role\nother" leads to a query
    // for base + "my-role". A blank first line is reported as no role.
    std::string name(text::TrimSpace(text::Split(role->body, "\n")[0]));
    if (name.empty()) return fail(Error::New("instance metadata: no role is attached"));
    auto creds = transport->Do(ctx, query(base + name));
    if (!creds) return fail(creds.error());
    if (creds->status != 200)
      return fail(Errorf("instance metadata: the credentials query answered status {}", creds->status));
    return CredentialsFromJson("instance metadata", creds->body);
  };
  return std::make_shared<CachingProvider>(fetch, now);
}

}  // namespace

std::shared_ptr<CredentialsProvider> StaticCredentials(Credentials creds) {
  return std::make_shared<StaticProvider>(std::move(creds));
}

namespace {

// The credential endpoints answer at once or not at all: short limits, so a missing one is soon passed.
TransportOptions CredentialTransportOptions(http::EnvLookup env) {
  // Used only for the transport made here; one given by the caller keeps its own limits.
  TransportOptions o;
  o.connect_timeout = std::chrono::seconds(5);
  o.stall_timeout = std::chrono::seconds(10);
  o.env = std::move(env);
  return o;
}

}  // namespace

Result<SharedConfig> LoadSharedConfig(const LoadOptions& opts) {
  Env env{opts.env};
  Clock now = opts.now ? opts.now : SystemNow;
  // One transport serves whichever networked source is chosen, and that source's provider keeps it
  // alive after this function returns.
  auto transport = opts.transport ? opts.transport : std::make_shared<HttpTransport>(CredentialTransportOptions(opts.env));
  SharedConfig out;
  // Runs before the environment's keys are looked at, so a malformed shared file or a missing
  // named profile fails the load even when those keys are set.
  auto loaded = LoadProfile(opts, env, out);
  if (!loaded) return loaded.error();
  Section& profile = *loaded;

  out.region = env.Get("AWS_REGION");
  if (out.region.empty()) out.region = env.Get("AWS_DEFAULT_REGION");
  if (out.region.empty() && profile.count("region")) out.region = profile["region"];

  // 1. The environment's keys.
  std::string ak = env.Get("AWS_ACCESS_KEY_ID");
  if (ak.empty()) ak = env.Get("AWS_ACCESS_KEY");
  std::string sk = env.Get("AWS_SECRET_ACCESS_KEY");
  if (sk.empty()) sk = env.Get("AWS_SECRET_KEY");
  // Half a pair is not enough: with only an access key set, the search moves on to the profile.
  if (!ak.empty() && !sk.empty()) {
    out.credentials = StaticCredentials({ak, sk, env.Get("AWS_SESSION_TOKEN"), std::nullopt, "environment"});
    return out;
  }

  // 2. The profile's keys.
  if (!profile["aws_access_key_id"].empty() && !profile["aws_secret_access_key"].empty()) {
    out.credentials = StaticCredentials({profile["aws_access_key_id"], profile["aws_secret_access_key"],
                                         profile["aws_session_token"], std::nullopt, "shared profile " + out.profile});
    return out;
  }

  // 3. A web identity token, from the environment or the profile.
  if (Provider web = WebIdentityCredentials(opts, env, profile, out.region, transport, now)) {
    out.credentials = std::move(web);
    return out;
  }
  // Stops here because going on could hand out the container's or the instance's credentials for a
  // profile that asks for another identity.
  if (!profile["role_arn"].empty() || !profile["credential_process"].empty() || !profile["sso_session"].empty() ||
      !profile["sso_start_url"].empty())
    return Errorf("shared config profile \"{}\": role chaining, credential processes and single sign-on are not "
                  "supported; give keys, a web identity token file, or use the environment",
                  out.profile);

  // 4. The container endpoint.
  auto container = ContainerCredentials(opts, env, transport, now);
  if (!container) return container.error();
  // A null provider means that the environment names no container endpoint, which is not an error.
  if (*container) {
    out.credentials = std::move(*container);
    return out;
  }

  // 5. The instance metadata endpoint.
  out.credentials = InstanceMetadataCredentials(opts, env, transport, now);
  return out;
}

}  // namespace qv::s3
