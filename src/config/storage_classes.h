// The storage classes of the server and where each one lives: checking the [Storage] destinations,
// creating and completing the FileStorage and S3Storage subsections, and the shared S3 defaults.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "foundation/errors.h"

namespace qv::config {

// A text naming a storage class; it need not be one of the known ten.
class StorageClass {
 public:
  explicit StorageClass(std::string name) : name_(std::move(name)) {}
  const std::string& String() const { return name_; }
  // The class's [Storage] key as messages show it ("[Storage].CRAN"), or "Unknown".
  std::string Description() const;

 private:
  std::string name_;
};

// One of the ten class names (the launcher class included, whether or not it takes part).
bool IsKnownStorageClass(std::string_view name);

// Class name to destination text ("file", "s3", "postgres", or empty before resolution).
class DestMap {
 public:
  std::map<std::string, std::string>& entries() { return entries_; }
  const std::map<std::string, std::string>& entries() const { return entries_; }
  // A subsection of the given section (FileStorage or S3Storage) must name a class mapped to
  // the destination that section describes.
  Error validateClass(std::string_view section, std::string_view name, std::string_view destination) const;

 private:
  std::map<std::string, std::string> entries_;
};

// Checks and completes the storage settings of one configuration, with each class's default folder.
class StorageSettingsEnumerator {
 public:
  StorageSettingsEnumerator(Configuration& c, std::map<std::string, std::string> default_dirs)
      : config_(&c), default_dirs_(std::move(default_dirs)) {}

  // Resolves every class to a destination with its subsection, writes the destinations back into
  // [Storage], completes and checks the S3 subsections and drops the unnamed S3Storage section.
  // Stops at the first problem; what was changed until then stays changed.
  Error Validate();
  // Fills the subsection's empty values from the unnamed S3Storage section; shared configuration
  // is on unless the subsection itself says otherwise.
  void ApplyS3Defaults(StorageConfigS3& s3, std::string_view class_name) const;

  const std::map<std::string, std::string>& DefaultDirectories() const { return default_dirs_; }

 private:
  Result<DestMap> getDestMap();
  Error validateAndMapDestination(DestMap& m, const std::string& class_name);

  Configuration* config_;
  std::map<std::string, std::string> default_dirs_;
};

// The resolver for c, with Server.DataDir/<class> as the default directory of each class that
// takes part (the launcher only while Launcher.Disabled is false).
StorageSettingsEnumerator StorageConfigurations(Configuration& c);

}  // namespace qv::config
