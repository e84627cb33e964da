#include "config/reloadable_settings.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "foundation/util/sha256_hex.h"
#include "config/configuration.h"
#include "config/key_table.h"
#include "foundation/io/read_file.h"
#include "foundation/json/json.h"
#include "foundation/json/record.h"
#include "foundation/log/logger.h"
#include "foundation/path/path.h"
#include "foundation/text/hex.h"
#include "foundation/text/strings.h"
#include "foundation/util/random.h"
#include "platform/files.h"

namespace qv::config {
namespace {

bool IsFileAddress(std::string_view s) { return s.size() >= 7 && s.substr(0, 7) == "file://"; }

std::string WithoutTrailingSlash(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string BuiltinDefault(std::string_view section, std::string_view key) {
  const SectionRow* s = FindSection(section);
  const KeyRow* k = s ? FindKey(*s, key) : nullptr;
  return k ? k->applied.Text() : std::string();
}

struct CheckpointEntry {
  std::string Id;
  QV_RECORD(CheckpointEntry, QV_FIELD(Id, "id", ""))
};

struct CheckpointIndex {
  std::vector<CheckpointEntry> Checkpoints;
  QV_RECORD(CheckpointIndex, QV_FIELD(Checkpoints, "checkpoints", ""))
};

// Streams the file through SHA-256 in fixed blocks.
Result<std::string> FileSha256(const std::string& p) {
  Result<int> opened = platform::OpenFile(p, platform::OpenFlags::kRead);
  if (!opened) return opened.error();
  const int fd = *opened;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Error err;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) err = Error::New("sha256: init failed");
  std::array<char, 64 * 1024> buf;
  while (!err) {
    const Result<std::size_t> n = platform::Read(fd, buf.data(), buf.size(), p);
    if (!n && ErrnoOf(n.error()) == EINTR) continue;
    if (!n) err = n.error();
    if (!n || *n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf.data(), *n) != 1) err = Error::New("sha256: update failed");
  }
  IgnoreError(platform::Close(fd, p), "the file was only read");
  if (err) return err;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return Error::New("sha256: final failed");
  return text::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// elem joined to the URL's escaped path as a URL path; a trailing "/" of elem is kept.
Result<std::string> JoinURLPath(std::string_view base, std::string_view elem) {
  auto u = url::Parse(base);
  if (!u) return url::HidePasswordInError(u.error());
  std::string first = u->EscapedPath();
  std::string p;
  if (first.empty() || first[0] != '/') {
    p = path::Join({"/" + first, std::string(elem)}).substr(1);
  } else {
    p = path::Join({first, std::string(elem)});
  }
  if (!elem.empty() && elem.back() == '/' && (p.empty() || p.back() != '/')) p += "/";
  if (Error err = u->SetPath(p)) return err;
  return u->String();
}

}  // namespace

const ManifestTypeRow* FindManifestType(std::string_view manifest_type) {
  static const std::vector<ManifestTypeRow> rows = [] {
    const std::string base = BuiltinDefault("Manifest", "URL");
    return std::vector<ManifestTypeRow>{
        {"CRAN", "CRAN", base + "/manifest", "/manifest"},
        {"PyPI", "PyPI", base + "/pypi/manifest", "/pypi/manifest"},
        {"Bioconductor", "Bioconductor", base + "/bioc/manifest", "/bioc/manifest"},
        {"OpenVSX", "OpenVSX", base + "/openvsx/v1", "/openvsx/v1"},
        {"Vulns", "Vulnerabilities", base, ""},
    };
  }();
  for (const auto& r : rows)
    if (r.type == manifest_type) return &r;
  return nullptr;
}

std::string RedactedAddress(std::string_view address) { return url::HidePasswordInText(address, "xxxxx"); }

std::string RedactedMessage(std::string_view message, std::string_view address) {
  return url::HidePasswordInMessage(message, address, "xxxxx");
}

ManifestSettings ReloadableSettings::Values() const {
  std::lock_guard lock(mu_);
  return v_;
}

void ReloadableSettings::Edit(const std::function<void(ManifestSettings&)>& change) {
  std::lock_guard lock(mu_);
  const std::string manifest_url = v_.ManifestURL;
  const std::string schema = v_.SchemaVersion;
  change(v_);
  if (v_.ManifestURL != manifest_url) {
    manifest_address_.clear();
    root_address_.clear();
    manifest_path_.clear();
  }
  if (v_.SchemaVersion != schema) manifest_path_.clear();
}

std::string ReloadableSettings::ManifestAddressLocked() const {
  if (manifest_address_.empty()) manifest_address_ = WithoutTrailingSlash(v_.ManifestURL);
  return manifest_address_;
}

std::string ReloadableSettings::GetManifestURL() const {
  std::lock_guard lock(mu_);
  return ManifestAddressLocked();
}

std::string ReloadableSettings::GetServerRootURL() const {
  std::lock_guard lock(mu_);
  if (root_address_.empty()) {
    const std::string address = ManifestAddressLocked();
    std::vector<std::string> pieces = text::Split(address, "/");
    if (pieces.back() == "manifest") {
      pieces.pop_back();
      root_address_ = text::Join(pieces, "/");
    } else {
      root_address_ = address;
    }
  }
  return root_address_;
}

std::string ReloadableSettings::ManifestPath() const {
  std::lock_guard lock(mu_);
  if (manifest_path_.empty()) manifest_path_ = ManifestAddressLocked() + "/" + v_.SchemaVersion;
  return manifest_path_;
}

std::optional<url::URL> ReloadableSettings::ParsedManifestURL() const {
  std::lock_guard lock(mu_);
  return parsed_;
}

Error ReloadableSettings::ValidateAndParseManifestURL(const Configuration& c, std::string_view manifest_type,
                                                      const ConfigBlock& block) {
  std::string candidate = block.getInternalManifestURL();
  const ManifestTypeRow* row = FindManifestType(manifest_type);
  if (!row) return Errorf("unknown manifest type: {}", manifest_type);
  if (candidate == row->builtin) {
    const std::string base = Values().URL;
    if (IsFileAddress(base)) {
      auto joined = JoinURLPath(base, row->suffix);
      candidate = joined ? *joined : base;
    } else {
      candidate = WithoutTrailingSlash(base) + std::string(row->suffix);
    }
  }
  if (Error err = c.checkManifestUrl(manifest_type, candidate)) return err;
  auto parsed = url::Parse(candidate);
  if (!parsed) {
    const std::string cause = RedactedMessage(parsed.error().Message(), candidate);
    return WrapMessage(parsed.error(), fmt::format("Unable to update {}.ManifestURL via SIGHUP: {}", manifest_type, cause));
  }
  {
    // The address and its parsed form change together, so no reader meets one without the other.
    std::lock_guard lock(mu_);
    if (candidate != v_.ManifestURL) {
      v_.ManifestURL = candidate;
      manifest_address_.clear();
      root_address_.clear();
      manifest_path_.clear();
    }
    parsed_ = std::move(*parsed);
  }
  UpdateOfflineHash();
  return Error();
}

void ReloadableSettings::UpdateOfflineHash() {
  ManifestSettings v;
  std::optional<url::URL> parsed;
  {
    std::lock_guard lock(mu_);
    v = v_;
    parsed = parsed_;
  }
  if (!parsed || parsed->Scheme != "file" || v.ManifestType != "PyPI") return;
  const auto logger = log::Default();
  std::string hash;
  auto rsf = getRSFHash(parsed->EscapedPath(), v);
  if (!rsf) {
    const std::string address = RedactedAddress(v.ManifestURL);
    logger->Info(fmt::format("Warning: could not determine hash for {} requirements file in offline data directory "
                             "{}. A random hash will be used.",
                             v.ManifestType, address));
    logger->Debug(fmt::format("Failed to determine hash for {} requirements file in offline data directory {}",
                              v.ManifestType, address),
                  {"err", rsf.error().Message()});
    hash = randomHash();
  } else {
    hash = *rsf;
    if (hash != v.OfflineHash)
      logger->Debug(fmt::format("Updated hash for {} offline data directory: {}", v.ManifestType, hash));
  }
  std::lock_guard lock(mu_);
  v_.OfflineHash = std::move(hash);
}

Result<std::string> getRSFHash(const std::string& directory, const ManifestSettings& settings) {
  const std::string base = path::Join({directory, settings.SchemaVersion, "1"});
  const std::string checkpoints = path::Join({base, "checkpoints.json"});
  auto content = io::ReadFile(checkpoints);
  if (!content) {
    return WrapMessage(content.error(), fmt::format("could not open checkpoints file at {}: {}", checkpoints,
                                                    content.error().Message()));
  }
  CheckpointIndex index;
  if (Error err = json::Unmarshal(*content, index)) {
    return WrapMessage(err, fmt::format("could not parse checkpoints file at {}: {}", checkpoints, err.Message()));
  }
  if (index.Checkpoints.empty()) return Errorf("no checkpoints found in {}", checkpoints);
  const std::string requirements =
      path::Join({base, "rsf", index.Checkpoints.back().Id + ".rsf.requirements.txt"});
  auto hash = FileSha256(requirements);
  if (!hash) {
    const Error& err = hash.error();
    const PathError* failed = err.As<PathError>();
    const bool opening = failed != nullptr && failed->op == "open";
    return WrapMessage(err, fmt::format("could not {} requirements file at {}: {}", opening ? "open" : "read",
                                        requirements, err.Message()));
  }
  return hash;
}

std::string randomHash() { return util::Sha256Hex(std::to_string(util::ProcessRandom().Int63())); }

}  // namespace qv::config
