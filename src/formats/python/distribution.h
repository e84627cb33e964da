// Python distributions on disk: a source distribution (core metadata in "PKG-INFO") or a wheel
// (core metadata in "METADATA"), each read from its archive into the core-metadata record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "formats/python/base_distribution.h"
#include "formats/python/field_map.h"
#include "foundation/errors.h"

namespace qv::python {

// A distribution file and the core metadata read from its archive.
class Distribution {
 public:
  virtual ~Distribution() = default;
  // Finds the core-metadata file in the archive and parses it into the record.
  virtual Error ExtractMetadata() = 0;
  virtual const std::string& GetName() const = 0;
  virtual std::string GetPythonVersion() const = 0;
  virtual const std::string& GetVersion() const = 0;
  // Every core-metadata field under its JSON name, "file_name", and for a wheel "base_filename".
  virtual FieldMap MetadataMap() const = 0;
  virtual Error Parse(std::string_view bytes) = 0;
};

// A source distribution, its metadata from "PKG-INFO".
struct SDist : Distribution, BaseDistribution {
  std::string Filename;  // the path as passed in

  Error ExtractMetadata() override;
  const std::string& GetName() const override { return Name; }
  std::string GetPythonVersion() const override { return {}; }
  const std::string& GetVersion() const override { return Version; }
  FieldMap MetadataMap() const override;
  Error Parse(std::string_view bytes) override { return BaseDistribution::Parse(bytes); }
};

// A wheel, its metadata from "METADATA" and its Python tag from its file name.
struct Wheel : Distribution, BaseDistribution {
  std::string Filename;      // the path as passed in
  std::string BaseFilename;  // its last element

  Error ExtractMetadata() override;
  const std::string& GetName() const override { return Name; }
  // The Python tag of the file name ("py3", "cp312"), or "any" when the name has no tags.
  std::string GetPythonVersion() const override;
  const std::string& GetVersion() const override { return Version; }
  FieldMap MetadataMap() const override;
  Error Parse(std::string_view bytes) override { return BaseDistribution::Parse(bytes); }
};

Result<std::unique_ptr<Distribution>> NewSDist(const std::string& path);
Result<std::unique_ptr<Distribution>> NewWheel(const std::string& path);

// What a distribution file is and holds.
struct DistributionMetadata {
  std::unique_ptr<Distribution> distribution;
  std::string python_version;     // a wheel's tag, "any", or "source"
  std::string distribution_type;  // "sdist" or "bdist_wheel"
};

// Classifies path by its full extension and reads it. Fails with "unknown distribution format:
// NAME", "invalid distribution file: NAME: cause" or "metadata is missing required fields".
Result<DistributionMetadata> NewDistributionMetadata(const std::string& path);

// ".whl", ".tar.gz", ".zip": the last dot-separated part of the whole path, or the last two when
// the last is "gz" or "bz2"; "" when the path holds no dot.
std::string FullExtension(std::string_view path);

}  // namespace qv::python
