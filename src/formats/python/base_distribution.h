// The core-metadata record of a Python distribution and its parser: the header fields of a
// "PKG-INFO" or "METADATA" file, read under the header list of the file's metadata version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/python/header_attrs.h"
#include "formats/python/field_map.h"
#include "foundation/errors.h"

namespace qv::python {

// The core-metadata fields, one member each, as the parser fills them.
struct BaseDistribution {
  std::string MetadataVersion;
  std::string Name;
  std::string Version;
  std::vector<std::string> Platforms;
  std::vector<std::string> SupportedPlatforms;
  std::string Summary;
  std::string Description;
  std::string Keywords;
  std::string HomePage;
  std::string DownloadURL;
  std::string Author;
  std::string AuthorEmail;
  std::string License;
  std::vector<std::string> Classifiers;
  std::vector<std::string> Requires;
  std::vector<std::string> Provides;
  std::vector<std::string> Obsoletes;
  std::string Maintainer;
  std::string MaintainerEmail;
  std::string RequiresPython;
  std::vector<std::string> RequiresExternal;
  std::vector<std::string> RequiresDist;
  std::vector<std::string> ProvidesDist;
  std::vector<std::string> ObsoletesDist;
  std::vector<std::string> ProjectURLs;
  std::vector<std::string> ProvidesExtras;
  std::string DescriptionContentType;
  std::vector<std::string> Dynamic;
  std::string LicenseExpression;
  std::string LicenseFile;

  // Fills the record from the bytes of a core-metadata file. Valid UTF-8 is taken as it is; any
  // other file is read whole as ISO-8859-1. A non-empty body replaces Description. On an error the
  // record is left partly filled.
  Error Parse(std::string_view bytes);

  // The header list of MetadataVersion, or "header attributes for metadata version %s not found".
  Result<const std::vector<HeaderAttr>*> GetHeaderAttrs() const;

  const std::string& GetName() const { return Name; }
  const std::string& GetVersion() const { return Version; }
  std::string GetPythonVersion() const { return {}; }

  // Every field under its JSON name, in the map form, added to out (replacing entries of the same name).
  void AddToMap(FieldMap& out) const;
};

}  // namespace qv::python
