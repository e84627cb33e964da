#include "formats/python/package_file.h"

#include "formats/python/hash_manager.h"
#include "formats/python/safe_name.h"
#include "foundation/io/read_file.h"
#include "foundation/path/host_path.h"

namespace qv::python {

Result<PackageFile> NewPackageFile(const std::string& path) {
  Result<DistributionMetadata> meta = NewDistributionMetadata(path);
  if (!meta) return meta.error();

  PackageFile f;
  f.Filename = path;
  f.BaseFilename = path::HostBase(path);
  f.SafeName = python::SafeName(meta->distribution->GetName());
  f.SignedFilename = path + ".asc";
  f.SignedBaseFilename = f.BaseFilename + ".asc";

  HashManager hashes = NewHashManager(path);
  if (Error err = hashes.Hash()) return err;
  f.SHA2Digest = hashes.HexDigest().SHA2;
  f.Blake2_256Digest = hashes.HexDigest().Blake2;

  f.Metadata = std::move(meta->distribution);
  f.PythonVersion = meta->python_version;
  f.FileType = meta->distribution_type;
  return f;
}

Error PackageFile::AddGPGSignature(const std::string& path, const std::string& name) {
  if (GPGSignature) return Error::New("GPG Signature can only be added once");
  Result<std::string> bytes = io::ReadFile(path);
  if (!bytes) return bytes.error();
  GPGSignature = Signature{name, std::move(*bytes)};
  return Error();
}

FieldMap PackageFile::MetadataMap() const {
  FieldMap form;
  auto text = [&form](const char* key, const std::string& value) { form[key] = std::vector<std::string>{value}; };
  text("file_name", Filename);
  text("comment", Comment);
  text("base_filename", BaseFilename);
  text("pyversion", PythonVersion);
  text("filetype", FileType);
  text("safe_name", SafeName);
  text("signed_filename", SignedFilename);
  text("signed_base_filename", SignedBaseFilename);
  text("sha256_digest", SHA2Digest);
  text("blake2_256_digest", Blake2_256Digest);
  if (Metadata) {
    for (auto& [key, values] : Metadata->MetadataMap()) form[key] = std::move(values);
  }
  form["name"] = form["safe_name"];
  text("protocol_version", "1");
  text(":action", "file_upload");
  for (const char* key : {"base_filename", "file_name", "safe_name", "signed_base_filename", "signed_filename",
                          "metadata", "gpg_signature"}) {
    form.erase(key);
  }
  std::erase_if(form, [](const auto& entry) {
    const auto& values = entry.second;
    return !values || (values->size() == 1 && values->front().empty());
  });
  return form;
}

}  // namespace qv::python
