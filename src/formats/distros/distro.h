// One target system of the supported-distributions list (a Linux release, Windows or macOS) as the
// list, the distributions manifest and the server's status answer carry it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/json/list.h"
#include "foundation/json/map.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::distros {

// One target system: its names, binary flavour and build images, as the tables give them.
struct Distro {
  std::string Name;
  std::string OS;  // "linux", "windows" or "macos"
  std::string BinaryDisplay;
  std::string BinaryUrl;  // binary flavour in repository addresses; shared by rows served alike
  std::string Display;
  std::string Distribution;
  std::string Release;
  std::string BuildDistribution;  // row whose build images build this one's binaries, or empty
  bool SysReqsEnabled = false;
  bool BinariesEnabled = false;  // rewritten from the images and the enabled set by the list
  bool Hidden = false;
  bool OfficialQUVO = false;
  std::vector<std::string> Arch;

  bool operator==(const Distro&) const = default;

  QV_RECORD(Distro, QV_FIELD(Name, "name", "-"), QV_FIELD(OS, "os", "-"),
            QV_FIELD(BinaryDisplay, "binaryDisplay", "-"), QV_FIELD(BinaryUrl, "binaryURL", "-"),
            QV_FIELD(Display, "display", "-"), QV_FIELD(Distribution, "distribution", "-"),
            QV_FIELD(Release, "release", "-"), QV_FIELD(BuildDistribution, "build_distribution", "-"),
            QV_FIELD(SysReqsEnabled, "sysReqs", "-"), QV_FIELD(BinariesEnabled, "binaries", "-"),
            QV_FIELD(Hidden, "hidden", "-"), QV_FIELD(OfficialQUVO, "official_quvo", "-"),
            QV_FIELD(Arch, "arch,omitempty", "-"))
};

// Row name -> build-image reference -> the R version the image builds.
using ImageTable = json::Map<json::Map<version::dotted::Version>>;
// R version text ("4.1") or "default" -> architecture name -> macOS binary path name.
using MacosUrlTable = json::Map<json::Map<std::string>>;

// The replaceable tables of a list; also the top level of its JSON form and of the manifest. An
// absent (null) part and an empty one are told apart: only the absent one falls back to the default.
struct ReloadableConfig {
  json::List<Distro> All;
  json::List<std::string> LinuxDistributions;
  json::List<std::string> RVersions;
  ImageTable Images;
  MacosUrlTable MacosURLs;

  QV_RECORD(ReloadableConfig, QV_FIELD(All, "All", "-"), QV_FIELD(LinuxDistributions, "LinuxDistributions", "-"),
            QV_FIELD(RVersions, "RVersions", "-"), QV_FIELD(Images, "Images", "-"),
            QV_FIELD(MacosURLs, "MacosURLs", "-"))
};

}  // namespace qv::distros
