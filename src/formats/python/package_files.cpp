#include "formats/python/package_files.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "foundation/path/dir_names.h"
#include "foundation/path/glob.h"
#include "foundation/path/host_path.h"
#include "platform/files.h"

namespace qv::python {
namespace {

Error StatError(const std::string& path, platform::FileStatus& st) {
  return platform::Status(path, &st);
}

Result<std::vector<std::string>> Collect(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    platform::FileStatus st;
    if (Error err = StatError(p, st)) {
      if (IsNotExist(err)) return WrapMessage(err, fmt::format("{} does not exist: {}\n", p, err));
      return err;
    }
    if (!st.folder()) {
      files.push_back(p);
      continue;
    }
    Result<std::vector<std::string>> names = path::ReadDirNames(p);
    if (!names) return names.error();
    for (const std::string& name : *names) {
      std::string entry = path::HostJoin(p, name);
      platform::FileStatus lst;
      // Sub-folders are skipped; anything else (a link included) is a candidate file.
      if (!platform::LinkStatus(entry, &lst) && lst.folder()) continue;
      files.push_back(entry);
    }
  }
  return files;
}

// A path that vanished since it was collected is tried as a pattern in its place.
Result<std::vector<std::string>> Expand(const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const std::string& f : files) {
    platform::FileStatus st;
    if (!platform::Status(f, &st)) {
      out.push_back(f);
      continue;
    }
    Result<std::vector<std::string>> matches = path::Glob(f);
    if (!matches) return matches.error();
    if (matches->empty()) return Errorf("cannot find file (or expand pattern): {}", f);
    out.insert(out.end(), matches->begin(), matches->end());
  }
  return out;
}

}  // namespace

Result<std::vector<PackageFile>> Parse(const std::vector<std::string>& paths) {
  Result<std::vector<std::string>> collected = Collect(paths);
  if (!collected) return collected.error();
  if (collected->empty()) return Error::New("no files to parse");
  Result<std::vector<std::string>> files = Expand(*collected);
  if (!files) return WrapMessage(files.error(), fmt::format("error finding distributions: {}\n", files.error()));

  std::stable_partition(files->begin(), files->end(), [](const std::string& f) { return f.ends_with(".whl"); });
  std::map<std::string, std::string> signatures;  // last path element -> path
  std::vector<std::string> distributions;
  for (const std::string& f : *files) {
    if (f.ends_with(".asc")) signatures[path::HostBase(f)] = f;
    else distributions.push_back(f);
  }

  std::vector<PackageFile> out;
  for (const std::string& d : distributions) {
    // Reading a named pipe or a device would wait for a writer that may never come.
    platform::FileStatus kind;
    if (!platform::Status(d, &kind) && !kind.regular()) return Errorf("{} is not a real file\n", d);
    Result<PackageFile> pkg = NewPackageFile(d);
    if (!pkg) {
      return WrapMessage(pkg.error(), fmt::format(
                                          "unable to parse {}, path may not point to a valid Python package: {}\n", d,
                                          pkg.error()));
    }
    auto sig = signatures.find(pkg->SignedBaseFilename);
    if (sig != signatures.end()) {
      if (Error err = pkg->AddGPGSignature(sig->second, pkg->SignedBaseFilename)) return err;
    }
    platform::FileStatus st;
    if (platform::Status(pkg->Filename, &st)) return Errorf("{} is not a real file\n", pkg->Filename);
    out.push_back(std::move(*pkg));
  }
  return out;
}

}  // namespace qv::python
