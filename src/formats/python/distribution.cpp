#include "formats/python/distribution.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <re2/re2.h>

#include "formats/python/archive_reader.h"
#include "foundation/log/logger.h"
#include "foundation/path/abs.h"
#include "foundation/path/host_path.h"
#include "foundation/text/regex_options.h"
#include "foundation/text/strings.h"

namespace qv::python {
namespace {

void CloseReader(ArchiveReader& reader) {
  if (Error err = reader.Close()) log::Default()->Info("error closing reader: " + err.Message());
}

Error ExtractFrom(const std::string& filename, std::string_view marker, BaseDistribution& record) {
  Result<std::string> abs = path::Abs(filename);
  if (!abs) return WrapMessage(abs.error(), "error normalizing path: " + abs.error().Message());
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(*abs);
  if (!reader) return WrapMessage(reader.error(), "error getting archive: " + reader.error().Message());
  ArchiveReader& archive = **reader;
  struct CloseOnExit {
    ArchiveReader& r;
    ~CloseOnExit() { CloseReader(r); }
  } close_on_exit{archive};

  // The entries whose names hold the marker are the candidates. The shallowest one that holds
  // metadata wins (a file in the top folder over one in an egg-info folder), the earlier of two as
  // deep in archive order; a candidate that cannot be read ends the search where it would have been
  // tried. So one forward pass keeps only the best decided candidate so far, and reads an entry only
  // when it comes before that one in this order; the pass itself may meet them in another order.
  struct Decided {
    std::pair<std::ptrdiff_t, size_t> rank;  // depth, place in archive order
    std::string name;
    Result<std::string> content;
  };
  std::optional<Decided> best;
  auto visit = [&](const std::string& name, size_t place, const ArchiveReader::EntryContent& read) {
    if (name.find(marker) == std::string::npos) return Error();
    const std::pair<std::ptrdiff_t, size_t> rank{std::count(name.begin(), name.end(), '/'), place};
    if (best && rank >= best->rank) return Error();
    Result<std::string> content = read();
    if (content && content->find("Metadata-Version") == std::string::npos) return Error();
    best.emplace(Decided{rank, name, std::move(content)});
    return Error();
  };
  Error err = archive.ForEachEntry(visit);
  if (err) return err;
  if (!best) return Errorf("no {} in archive: {}", marker, *abs);
  if (!best->content) return Errorf("error reading file {} from archive: {}", best->name, best->content.error());
  return record.Parse(*best->content);
}

const RE2& WheelNamePattern() {
  static const RE2 kPattern(R"(^(?P<namever>(?P<name>.+?)(-(?P<ver>\d.+?))?))"
                            R"((?:(-(?P<build>\d.*?))?-(?P<pyver>.+?)-(?P<abi>.+?)-(?P<plat>.+?)\.whl|\.dist-info)$)",
                            text::Latin1Options());
  return kPattern;
}

template <class D>
Result<std::unique_ptr<Distribution>> Extracted(std::unique_ptr<D> d) {
  if (Error err = d->ExtractMetadata()) return err;
  return std::unique_ptr<Distribution>(std::move(d));
}

}  // namespace

Error SDist::ExtractMetadata() { return ExtractFrom(Filename, "PKG-INFO", *this); }
Error Wheel::ExtractMetadata() { return ExtractFrom(Filename, "METADATA", *this); }

FieldMap SDist::MetadataMap() const {
  FieldMap out;
  AddToMap(out);
  out["file_name"] = std::vector<std::string>{Filename};
  return out;
}

FieldMap Wheel::MetadataMap() const {
  FieldMap out;
  AddToMap(out);
  out["file_name"] = std::vector<std::string>{Filename};
  out["base_filename"] = std::vector<std::string>{BaseFilename};
  return out;
}

std::string Wheel::GetPythonVersion() const {
  const RE2& re = WheelNamePattern();
  static const size_t kPyver = static_cast<size_t>(re.NamedCapturingGroups().at("pyver"));
  std::vector<re2::StringPiece> groups(static_cast<size_t>(re.NumberOfCapturingGroups()) + 1);
  if (!re.Match(BaseFilename, 0, BaseFilename.size(), RE2::UNANCHORED, groups.data(),
                static_cast<int>(groups.size()))) {
    return "any";
  }
  return std::string(groups[kPyver]);
}

Result<std::unique_ptr<Distribution>> NewSDist(const std::string& path) {
  auto d = std::make_unique<SDist>();
  d->Filename = path;
  return Extracted(std::move(d));
}

Result<std::unique_ptr<Distribution>> NewWheel(const std::string& path) {
  auto d = std::make_unique<Wheel>();
  d->Filename = path;
  d->BaseFilename = path::HostBase(path);
  return Extracted(std::move(d));
}

std::string FullExtension(std::string_view p) {
  std::vector<std::string> parts = text::Split(p, ".");
  if (parts.size() < 2) return "";
  const std::string& last = parts.back();
  if ((last == "gz" || last == "bz2") && parts.size() > 2) return "." + parts[parts.size() - 2] + "." + last;
  return "." + last;
}

Result<DistributionMetadata> NewDistributionMetadata(const std::string& path) {
  static const std::map<std::string, std::string, std::less<>> kFileTypes = {
      {".whl", "bdist_wheel"},
      {".tar.gz", "sdist"},
      {".tar.bz2", "sdist"},
      {".zip", "sdist"},
  };
  const std::string base = path::HostBase(path);
  auto type = kFileTypes.find(FullExtension(path));
  if (type == kFileTypes.end()) return Error::New("unknown distribution format: " + base);

  const bool wheel = type->second == "bdist_wheel";
  Result<std::unique_ptr<Distribution>> d = wheel ? NewWheel(path) : NewSDist(path);
  if (!d) return WrapMessage(d.error(), fmt::format("invalid distribution file: {}: {}", base, d.error()));
  if ((*d)->GetName().empty() || (*d)->GetVersion().empty()) {
    return Error::New("metadata is missing required fields");
  }
  DistributionMetadata out;
  out.python_version = wheel ? (*d)->GetPythonVersion() : "source";
  out.distribution_type = type->second;
  out.distribution = std::move(*d);
  return out;
}

}  // namespace qv::python
