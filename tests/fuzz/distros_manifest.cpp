// The distributions manifest. Reading any document into a list of the built-in tables never
// crashes. A refused document leaves the tables exactly as they were; an accepted one gives tables
// whose every lookup runs without crashing, and whose JSON form read into a second list gives that
// list the same tables (the form is a fixed point).
#include "formats/distros/default_distro_list.h"
#include "fuzz_check.h"

namespace {

// Every lookup a caller can make, with the keys the tables themselves name.
void Lookups(const qv::distros::DefaultDistroList& list) {
  std::vector<std::string> versions = list.RVersions();
  versions.push_back("4.3");
  for (const qv::distros::Distro& d : list.All()) {
    (void)list.GetSystem(d.Name);
    (void)list.GetBuildSystem(d.Name);
    (void)list.BinaryDistroEnabled(d.Name);
    for (const std::string& r : versions) {
      (void)list.SupportedBinArch(r, d.Name);
      for (const std::string& a : d.Arch) (void)list.IsValidMacOSArch(r, a);
    }
  }
  for (const std::string& r : versions) {
    (void)list.ValidRVersion(r);
    (void)list.MacOSArch("big-sur-arm64", r);
  }
  (void)list.LinuxDistributions();
  (void)list.MacOSURLs();
  (void)list.BinariesEnabled();
  (void)list.SysReqsEnabled();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view document = qv::fuzz::AsText(data, size);
  auto list = qv::distros::NewDistroList({"all"});
  auto before = list->MarshalJSON();
  QV_FUZZ_CHECK(before.ok());
  if (list->UnmarshalJSON(document)) {
    auto after = list->MarshalJSON();
    QV_FUZZ_CHECK(after.ok());
    QV_FUZZ_CHECK_EQ(*after, *before);
    return 0;
  }
  Lookups(*list);
  auto written = list->MarshalJSON();
  QV_FUZZ_CHECK(written.ok());
  auto second = qv::distros::NewDistroList({"all"});
  qv::Error again = second->UnmarshalJSON(*written);
  if (again) qv::fuzz::PrintQuoted("error", again.Message());
  QV_FUZZ_CHECK(!again);
  auto rewritten = second->MarshalJSON();
  QV_FUZZ_CHECK(rewritten.ok());
  QV_FUZZ_CHECK_EQ(*rewritten, *written);
  return 0;
}
