// A Python project's document in the shape of the upstream JSON API: the project metadata ("info"),
// the files of each release, the display order of the releases and the upstream change serial.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/packages/pypi_distribution_record.h"
#include "domain/packages/pypi_lazy_data.h"
#include "domain/packages/string_list_codec.h"
#include "domain/records/json_columns.h"
#include "domain/records/null_types.h"
#include "foundation/json/record.h"

namespace qv::packages {

// The project metadata of the document ("info"), field by field.
struct PyPIPackageInfo {
  records::NullString Author;
  records::NullString AuthorEmail;
  records::NullString BugtrackUrl;
  records::VariableStringArray Classifiers;
  records::NullString Description;
  records::NullString DescriptionContentType;
  records::NullString DocsUrl;
  records::NullString DownloadUrl;
  records::NullString HomePage;
  records::NullString Keywords;
  records::NullString License;
  records::NullString LicenseExpression;
  records::NullString Maintainer;
  records::NullString MaintainerEmail;
  std::string Name;
  records::NullString PackageUrl;
  records::VariableStringArray Platform;
  records::NullString ProjectUrl;
  records::RawJSON ProjectUrls;
  records::NullString ReleaseUrl;
  records::VariableStringArray RequiresDist;
  records::RawJSON RequiresPython;
  records::NullString Summary;
  std::string Version;
  records::NullString MD5Digest;
  records::NullString Sha256Digest;
  records::NullString RemoteSHA;

  using Strings = OmittableStringList<records::VariableStringArray>;
  QV_RECORD(PyPIPackageInfo,
            QV_FIELD(Author, "author", "-"),
            QV_FIELD(AuthorEmail, "author_email", "-"),
            QV_FIELD(BugtrackUrl, "bugtrack_url", "-"),
            QV_FIELD_AS(Classifiers, Strings, "classifiers,omitempty", "-"),
            QV_FIELD(Description, "description", "-"),
            QV_FIELD(DescriptionContentType, "description_content_type", "-"),
            QV_FIELD(DocsUrl, "docs_url", "-"),
            QV_FIELD(DownloadUrl, "download_url", "-"),
            QV_FIELD(HomePage, "home_page", "-"),
            QV_FIELD(Keywords, "keywords", "-"),
            QV_FIELD(License, "license", "-"),
            QV_FIELD(LicenseExpression, "license_expression", "-"),
            QV_FIELD(Maintainer, "maintainer", "-"),
            QV_FIELD(MaintainerEmail, "maintainer_email", "-"),
            QV_FIELD(Name, "name", "-"),
            QV_FIELD(PackageUrl, "package_url", "-"),
            QV_FIELD_AS(Platform, Strings, "platform,omitempty", "-"),
            QV_FIELD(ProjectUrl, "project_url", "-"),
            QV_FIELD(ProjectUrls, "project_urls", "-"),
            QV_FIELD(ReleaseUrl, "release_url", "-"),
            QV_FIELD_AS(RequiresDist, Strings, "requires_dist,omitempty", "-"),
            QV_FIELD(RequiresPython, "requires_python", "-"),
            QV_FIELD(Summary, "summary", "-"),
            QV_FIELD(Version, "version", "-"),
            QV_FIELD(MD5Digest, "md5_digest", "-"),
            QV_FIELD(Sha256Digest, "sha256_digest", "-"),
            QV_FIELD(RemoteSHA, "remote_sha", "-"))
};

// The whole project document: metadata, release files, release order and change serial.
struct PyPIPackageJSONRecord {
  std::optional<PyPIPackageInfo> Info;
  PyPIReleases Releases;
  std::vector<std::string> ReleasesOrder;
  std::uint64_t LastSerial = 0;

  // The project data of the document. A document without info gives data without project metadata.
  PyPILazyData GetLazyData() const;

  QV_RECORD(PyPIPackageJSONRecord,
            QV_FIELD(Info, "info,omitempty", "-"),
            QV_FIELD(Releases, "releases", "-"),
            QV_FIELD(ReleasesOrder, "releases_order,omitempty", "-"),
            QV_FIELD(LastSerial, "last_serial", "-"))
};

}  // namespace qv::packages
