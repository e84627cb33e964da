// Editor extensions: one record per extension (publisher namespace, name, listing facts) and one per
// version and target platform (the stored file and what it needs). Both answer the package
// questions; an extension flattens into one package per attached version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "domain/flattened/flattened_package.h"
#include "kinds/repo/repo_type.h"
#include "domain/records/json_columns.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"

namespace qv::packages {

// One version of an extension for one target platform (or every platform), with its stored file.
struct VSXExtensionVersionRecord {
  std::uint64_t Id = 0;
  std::uint64_t ExtensionId = 0;
  std::string Version;
  records::NullString TargetPlatform;  // unset for a universal build
  std::string SHA256;
  std::string FilePath;
  std::uint64_t TranCreate = 0;
  records::NullInt32 TranDelete;
  bool PreRelease = false;
  bool Preview = false;
  records::JSONStringMap Engines;
  records::JSONStringArray ExtensionKind;
  records::JSONStringArray Dependencies;
  records::JSONStringArray BundledExtensions;
  records::NullString GalleryColor;
  records::NullString GalleryTheme;
  records::NullString SponsorLink;
  records::NullTime PublishedAt;
  records::JSONStringArray LocalizedLanguages;
  // Set by the caller.
  std::string CName;
  std::uint64_t SourceId = 0;
  std::uint64_t RepoId = 0;

  std::uint64_t GetId() const { return Id; }
  const std::string& GetCName() const { return CName; }
  const std::string& GetVersion() const { return Version; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kVSX; }
  const std::string& GetSHA256() const { return SHA256; }
  const std::string& GetFilePath() const { return FilePath; }

  QV_RECORD(VSXExtensionVersionRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(ExtensionId, "extension_id", "extension_id"),
            QV_FIELD(Version, "version", "version"),
            QV_FIELD(TargetPlatform, "target_platform", "target_platform"),
            QV_FIELD(SHA256, "sha256", "sha256"),
            QV_FIELD(FilePath, "file_path", "file_path"),
            QV_FIELD(TranCreate, "tran_create", "tran_create"),
            QV_FIELD(TranDelete, "tran_delete", "tran_delete"),
            QV_FIELD(PreRelease, "pre_release", "pre_release"),
            QV_FIELD(Preview, "preview", "preview"),
            QV_FIELD(Engines, "engines", "engines"),
            QV_FIELD(ExtensionKind, "extension_kind", "extension_kind"),
            QV_FIELD(Dependencies, "dependencies", "dependencies"),
            QV_FIELD(BundledExtensions, "bundled_extensions", "bundled_extensions"),
            QV_FIELD(GalleryColor, "gallery_color", "gallery_color"),
            QV_FIELD(GalleryTheme, "gallery_theme", "gallery_theme"),
            QV_FIELD(SponsorLink, "sponsor_link", "sponsor_link"),
            QV_FIELD(PublishedAt, "published_at", "published_at"),
            QV_FIELD(LocalizedLanguages, "localized_languages", "localized_languages"),
            QV_FIELD(CName, "-", "-"),
            QV_FIELD(SourceId, "-", "-"),
            QV_FIELD(RepoId, "-", "-"))
};

// One editor extension: its publisher namespace, name and listing facts.
struct VSXExtensionRecord {
  std::uint64_t Id = 0;
  std::string Namespace;
  std::string Name;
  records::NullString DisplayName;
  std::uint64_t SourceId = 0;
  records::NullString Description;
  records::JSONStringArray Categories;
  records::JSONStringArray Tags;
  records::NullString License;
  records::NullString Homepage;
  records::NullString Repository;
  records::NullString Bugs;
  records::NullString Icon;
  bool Verified = false;
  bool Deprecated = false;
  double AverageRating = 0;
  std::int64_t ReviewCount = 0;
  std::int64_t DownloadCount = 0;
  bool HasReadme = false;
  bool HasChangelog = false;
  std::uint64_t RepoId = 0;  // set by the caller

  std::uint64_t GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  // "namespace.name", case kept.
  std::string GetFullName() const { return Namespace + "." + Name; }
  // The full name in lower case.
  std::string GetCName() const;
  // An extension has no single version.
  std::string GetVersion() const { return {}; }
  std::uint64_t GetSourceId() const { return SourceId; }
  std::uint64_t GetRepoId() const { return RepoId; }
  repo::RepoType GetRepoType() const { return repo::kVSX; }

  void SetVersions(std::vector<std::shared_ptr<VSXExtensionVersionRecord>> versions) {
    versions_ = std::move(versions);
  }
  const std::vector<std::shared_ptr<VSXExtensionVersionRecord>>& GetVersions() const { return versions_; }

  // One flattened package per attached version, in list order.
  std::vector<flattened::FlattenedPackage> Flatten(std::uint64_t repo_id) const;

  QV_RECORD(VSXExtensionRecord,
            QV_FIELD(Id, "id", "id"),
            QV_FIELD(Namespace, "namespace", "namespace"),
            QV_FIELD(Name, "name", "name"),
            QV_FIELD(DisplayName, "display_name", "display_name"),
            QV_FIELD(SourceId, "source_id", "source_id"),
            QV_FIELD(Description, "description", "description"),
            QV_FIELD(Categories, "categories", "categories"),
            QV_FIELD(Tags, "tags", "tags"),
            QV_FIELD(License, "license", "license"),
            QV_FIELD(Homepage, "homepage", "homepage"),
            QV_FIELD(Repository, "repository", "repository"),
            QV_FIELD(Bugs, "bugs", "bugs"),
            QV_FIELD(Icon, "icon", "icon"),
            QV_FIELD(Verified, "verified", "verified"),
            QV_FIELD(Deprecated, "deprecated", "deprecated"),
            QV_FIELD(AverageRating, "average_rating,omitempty", "average_rating"),
            QV_FIELD(ReviewCount, "review_count,omitempty", "review_count"),
            QV_FIELD(DownloadCount, "download_count,omitempty", "download_count"),
            QV_FIELD(HasReadme, "has_readme", "has_readme"),
            QV_FIELD(HasChangelog, "has_changelog", "has_changelog"),
            QV_FIELD(RepoId, "-", "-"))

 private:
  std::vector<std::shared_ptr<VSXExtensionVersionRecord>> versions_;
};

}  // namespace qv::packages
