// A Python distribution file ready for upload: its core metadata, kind, Python version, digests and
// detached signature, and the fields of the upload form built from them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "formats/python/distribution.h"
#include "formats/python/field_map.h"
#include "foundation/errors.h"

namespace qv::python {

struct Signature {
  std::string Filename;  // the name the signature is filed under: the distribution's file name + ".asc"
  std::string Bytes;     // the whole signature file
};

// One distribution file with everything its upload form needs.
struct PackageFile {
  std::string Filename;  // the path as passed in
  std::string Comment;   // always empty
  std::string BaseFilename;
  std::unique_ptr<Distribution> Metadata;
  std::string PythonVersion;  // a wheel's Python tag, "any", or "source"
  std::string FileType;       // "sdist" or "bdist_wheel"
  std::string SafeName;
  std::string SignedFilename;      // Filename + ".asc"
  std::string SignedBaseFilename;  // BaseFilename + ".asc"
  std::optional<Signature> GPGSignature;
  std::string SHA2Digest;
  std::string Blake2_256Digest;

  // Reads the signature file at path whole and attaches it under name; a record takes one only
  // ("GPG Signature can only be added once").
  Error AddGPGSignature(const std::string& path, const std::string& name);

  // The upload form: field name -> values, each field present only with values other than a single
  // empty text. "name" is the safe name; ":action" and "protocol_version" are fixed.
  FieldMap MetadataMap() const;
};

// Reads one distribution file; the record has no signature.
Result<PackageFile> NewPackageFile(const std::string& path);

}  // namespace qv::python
