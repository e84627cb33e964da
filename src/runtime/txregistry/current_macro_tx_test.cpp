#include "runtime/txregistry/current_macro_tx.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::txregistry {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const records::SourceRecord> Src(uint64_t id, source::SourceType kind, std::string bioc = "") {
  auto r = std::make_shared<records::SourceRecord>();
  r->Id = id;
  r->Name = "src" + std::to_string(id);
  r->Type = kind;
  r->BiocVersion = std::move(bioc);
  return r;
}

TEST(CurrentMacroTxTest, NewRegistryIsEmpty) {
  CurrentMacroTx m;
  EXPECT_EQ(m.Get(), 0u);
  EXPECT_EQ(m.GetBlocklistMax(), 0u);
  EXPECT_EQ(m.GetMetadataVersionMax(), 0u);
  EXPECT_EQ(m.GetCurrentSourceTx({}), 0u);
  EXPECT_EQ(m.GetCurrentSourceTx({1, 2}), 0u);
  EXPECT_EQ(m.GetCurrentRepoTx(1), 0u);
  EXPECT_EQ(m.GetCurrentRepoBinaryTx(1), 0u);
  EXPECT_TRUE(m.GetCurrentRepoSources(1).empty());
  EXPECT_TRUE(m.GetCurrentRepoSourceIDs(1).empty());
  EXPECT_TRUE(m.GetCurrentRepoBinaryTxAndSourceIDs(1).second.empty());
  EXPECT_EQ(m.GetSourceGuid(1), "");
  EXPECT_TRUE(m.GetSourceIds().empty());
}

TEST(CurrentMacroTxTest, SourceAndServerTransactions) {
  CurrentMacroTx m;
  m.SetCurrentSourceTx(5, 10);
  m.SetCurrentSourceTx(5, 7);  // a source may go back; the server never does through a source
  EXPECT_EQ(m.GetCurrentSourceTx({5}), 7u);
  EXPECT_EQ(m.Get(), 10u);

  m.SetCurrentSourceTx(0, 12);  // source 0 only raises the server's
  EXPECT_EQ(m.Get(), 12u);
  EXPECT_EQ(m.GetSourceIds(), (std::set<uint64_t>{5}));

  m.SetCurrentSourceTx(6, 3);
  EXPECT_EQ(m.GetCurrentSourceTx({5, 6, 99}), 7u);

  m.Set(4);  // a plain Set may lower it
  EXPECT_EQ(m.Get(), 4u);
}

TEST(CurrentMacroTxTest, SubscriptionsReplaceSourcesButNotTheServerTransaction) {
  CurrentMacroTx m;
  m.SetCurrentSourceTx(9, 50);
  m.SetCurrentSubsAndSources({{1, {Src(3, source::kLocal), Src(2, source::kGit)}}, {2, {}}},
                             {{2, 20}, {3, 30}});
  EXPECT_EQ(m.Get(), 50u);
  EXPECT_EQ(m.GetSourceIds(), (std::set<uint64_t>{2, 3}));  // source 9 is gone
  EXPECT_EQ(m.GetCurrentRepoSourceIDs(1), (std::vector<uint64_t>{3, 2}));
  ASSERT_EQ(m.GetCurrentRepoSources(1).size(), 2u);
  EXPECT_EQ(m.GetCurrentRepoSources(1)[0]->Id, 3u);
  EXPECT_EQ(m.GetCurrentRepoTx(1), 30u);
  EXPECT_EQ(m.GetCurrentRepoTx(2), 0u);
}

TEST(CurrentMacroTxTest, BinaryBlocklistAndMetadataOnlyRise) {
  CurrentMacroTx m;
  m.SetCurrentSubsAndSources({{1, {Src(0, source::kLocal), Src(4, source::kLocal), Src(8, source::kLocal)}}}, {});
  m.SetCurrentSourceBinaryTx(4, 9);
  m.SetCurrentSourceBinaryTx(4, 2);
  m.SetCurrentSourceBinaryTx(0, 11);  // 0 is an ordinary source here
  m.SetCurrentSourceBinaryTx(77, 100);  // not in the repository
  auto [tx, ids] = m.GetCurrentRepoBinaryTxAndSourceIDs(1);
  EXPECT_EQ(tx, 11u);
  EXPECT_EQ(ids, (std::vector<uint64_t>{0, 4, 8}));
  m.SetCurrentSourceBinaryTx(0, 1);
  EXPECT_EQ(m.GetCurrentRepoBinaryTx(1), 11u);

  m.SetCurrentBlocklist(5);
  m.SetCurrentBlocklist(3);
  m.SetCurrentSourceBlocklist(2, 4);
  EXPECT_EQ(m.GetBlocklistMax(), 5u);
  m.SetCurrentSourceBlocklist(0, 8);
  EXPECT_EQ(m.GetBlocklistMax(), 8u);

  m.SetCurrentMetadataVersion(6);
  m.SetCurrentMetadataVersion(1);
  EXPECT_EQ(m.GetMetadataVersionMax(), 6u);
}

TEST(CurrentMacroTxTest, SourceGuidsAreReplacedWhole) {
  CurrentMacroTx m;
  m.SetSourceGuids({{1, "g1"}, {2, "g2"}});
  EXPECT_EQ(m.GetSourceGuid(2), "g2");
  m.SetSourceGuids({{3, "g3"}});
  EXPECT_EQ(m.GetSourceGuid(2), "");
  EXPECT_EQ(m.GetSourceGuid(3), "g3");
}

// --- listeners ---

// Positive checks wait generously (they return as soon as the signal comes); only the checks that
// expect nothing use short waits.
bool Signalled(CurrentMacroTxListener& l, std::chrono::milliseconds wait = 20s) {
  std::optional<bool> v;
  return l.C.RecvFor(v, wait) == sync::ChanStatus::kOk && v == true;
}

TEST(CurrentMacroTxTest, ListenerGetsOneSignalPerChange) {
  CurrentMacroTx m;
  auto a = m.Listen();
  auto b = m.Listen();
  EXPECT_NE(a->Guid(), b->Guid());
  EXPECT_TRUE(RE2::FullMatch(a->Guid(), "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));

  // Nobody reads yet: the writers must not wait for the listeners.
  m.Set(1);
  m.SetCurrentSourceTx(3, 2);
  m.SetCurrentSubsAndSources({}, {});
  m.SetCurrentSourceBinaryTx(3, 9);  // not a change of the current transaction
  for (auto* l : {a.get(), b.get()}) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Signalled(*l)) << i;
    EXPECT_FALSE(Signalled(*l, 20ms));
  }
  a->Stop();
  b->Stop();
}

// A grace timer watched by the test: the graces it begins and settles are counted, and End() ends every
// one of them, whatever the wrapped timer would do.
class WatchedGrace {
 public:
  explicit WatchedGrace(GraceTimer inner) : s_(std::make_shared<State>()) {
    std::tie(s_->over, s_->end) = sync::WithCancel(sync::Background());
    s_->inner = std::move(inner);
  }
  ~WatchedGrace() { End(); }
  WatchedGrace(const WatchedGrace&) = delete;
  WatchedGrace& operator=(const WatchedGrace&) = delete;

  // The graces come from the wrapped timer under the test's own context, not the task's.
  GraceTimer Timer() const {
    return [s = s_](const sync::Context&) -> std::pair<sync::Context, sync::CancelFunc> {
      auto [grace, release] = s->inner(s->over);
      s->begun.Send(true);
      return {grace, [s, release = release] {
                release();
                s->settled.Send(true);
              }};
    };
  }
  void End() const { s_->end(); }
  // Whether n graces began (or were settled) within a wait far longer than any task takes to run.
  bool Begun(int n) const { return Count(s_->begun, n); }
  bool Settled(int n) const { return Count(s_->settled, n); }

 private:
  struct State {
    sync::Context over;
    sync::CancelFunc end;
    GraceTimer inner;
    sync::Channel<bool> begun{16}, settled{16};
  };
  static bool Count(sync::Channel<bool>& c, int n) {
    for (int i = 0; i < n; ++i) {
      std::optional<bool> v;
      if (c.RecvFor(v, 20s) != sync::ChanStatus::kOk) return false;
    }
    return true;
  }
  std::shared_ptr<State> s_;
};

// The test decides when the grace ends: a signal read within it arrives however late its task or the
// reader runs, and one left unread is gone once it is over.
TEST(CurrentMacroTxTest, StoppedListenerIsForgottenAfterTheGracePeriod) {
  WatchedGrace grace(GraceOf(10min));
  CurrentMacroTx m(grace.Timer());
  auto gone = m.Listen();
  auto late = m.Listen();
  m.Set(1);  // two pending signals, one per listener
  gone->Stop();
  late->Stop();
  m.Set(2);  // no listeners any more: no tasks
  ASSERT_TRUE(grace.Begun(2));
  EXPECT_TRUE(Signalled(*late));
  grace.End();
  ASSERT_TRUE(grace.Settled(2));
  EXPECT_FALSE(Signalled(*gone, 10ms));  // its grace ran out unread
  EXPECT_FALSE(Signalled(*late, 10ms));  // one signal, read once

  // A grace of a fixed length ends by itself.
  WatchedGrace brief(GraceOf(1ms));
  CurrentMacroTx quick(brief.Timer());
  auto l = quick.Listen();
  quick.Set(3);
  l->Stop();
  ASSERT_TRUE(brief.Settled(1));
  EXPECT_FALSE(Signalled(*l, 10ms));
}

// --- pins ---

class FakeReader : public snapshots::ReaderProvider {
 public:
  FakeReader(std::string sha, std::string pin, int64_t delay, Error err = {})
      : sha_(std::move(sha)), pin_(std::move(pin)), delay_(delay), err_(std::move(err)) {}
  int64_t GetDelay() const override { return delay_; }
  std::string GetOfflineHash() const override { return ""; }
  std::string GetPin() const override { return pin_; }
  Result<std::shared_ptr<snapshots::Reader>> GetReader() override { return Error::New("no reader"); }
  Result<std::string> GetSHA256() override {
    if (err_) return err_;
    return sha_;
  }

 private:
  std::string sha_, pin_;
  int64_t delay_;
  Error err_;
};

// Answers every sync with a SHA naming the provider and the requested Bioconductor release.
class FakeProvider : public snapshots::Provider {
 public:
  FakeProvider(std::string name, Error err = {}) : name_(std::move(name)), err_(std::move(err)) {}
  std::shared_ptr<snapshots::ReaderProvider> EnsureSynced(const snapshots::Options& options) override {
    std::string version = "?";
    for (const auto& o : options)
      if (auto* v = dynamic_cast<const snapshots::OptionBiocVersion*>(o.get())) version = v->Version();
    return std::make_shared<FakeReader>(name_ + "@" + version, "", 0, err_);
  }
  Error Init(std::string_view, kinds::ReaderType, std::string_view) override { return {}; }
  std::shared_ptr<snapshots::ReaderProvider> NoEnsureSynced(const snapshots::Options& o) override { return EnsureSynced(o); }
  kinds::ReaderType Type() const override { return kinds::kNoReader; }

 private:
  std::string name_;
  Error err_;
};

class LatestPinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_shared<snapshots::Providers>();
    (*p)[kinds::kCRAN] = std::make_shared<FakeProvider>("cran");
    (*p)[kinds::kBioconductor] = std::make_shared<FakeProvider>("bioc");
    (*p)[kinds::kPyPI] = std::make_shared<FakeProvider>("pypi");
    m.SetRSFProviders(p);
  }
  CurrentMacroTx m;
};

TEST_F(LatestPinsTest, NonSnapshotSourcesShareTheRepositoryTransaction) {
  m.SetCurrentSubsAndSources({{1, {Src(6, source::kCRANSnapshot), Src(2, source::kLocal), Src(3, source::kCRAN)}}},
                             {{6, 40}, {2, 25}, {3, 99}});
  auto pins = m.GetLatestUPSI(1, "");
  ASSERT_TRUE(pins.ok()) << pins.error().Message();
  ASSERT_EQ(pins->size(), 3u);
  // The CRAN source's 99 does not count: it is served from its snapshot.
  for (int i : {0, 1}) {
    EXPECT_EQ((*pins)[i].MacroId(), 40u) << i;
    EXPECT_EQ((*pins)[i].Macro, "latest");
    EXPECT_EQ((*pins)[i].SHA(), "");
  }
  EXPECT_EQ((*pins)[0].SourceType(), source::kCRANSnapshot);
  EXPECT_EQ((*pins)[1].SourceId(), 2u);
  const pins::SourceTxPin& cran = (*pins)[2];
  EXPECT_EQ(cran.MacroId(), 0u);
  EXPECT_EQ(cran.SHA(), "cran@");
  EXPECT_EQ(cran.BaseSHA(), "cran@");
  EXPECT_EQ(cran.SourceType(), source::kCRAN);
}

TEST_F(LatestPinsTest, BioconductorVersionGivenOrOwn) {
  m.SetCurrentSubsAndSources({{1, {Src(7, source::kBioconductor, "3.17"), Src(9, source::kPyPI)}}}, {});
  auto own = m.GetLatestUPSI(1, "");
  ASSERT_TRUE(own.ok());
  EXPECT_EQ((*own)[0].SHA(), "bioc@3.17");
  EXPECT_EQ((*own)[0].BiocVer, "3.17");
  EXPECT_EQ((*own)[1].SHA(), "pypi@");

  auto given = m.GetLatestUPSI(1, "3.19");
  ASSERT_TRUE(given.ok());
  EXPECT_EQ((*given)[0].SHA(), "bioc@3.19");
  EXPECT_EQ((*given)[0].BiocVer, "3.19");
  EXPECT_EQ((*given)[1].SHA(), "pypi@3.19");  // synced with it, though only Bioconductor records it
  EXPECT_EQ((*given)[1].BiocVer, "");
  EXPECT_EQ(m.GetCurrentRepoSources(1)[0]->BiocVersion, "3.17");  // the stored record is untouched
}

TEST_F(LatestPinsTest, FailuresYieldNoPins) {
  // PyPI_Legacy is a snapshot source without a reader of its own.
  m.SetCurrentSubsAndSources({{1, {Src(2, source::kLocal), Src(4, source::kPyPILegacy)}}}, {});
  auto pins = m.GetLatestUPSI(1, "");
  ASSERT_FALSE(pins.ok());
  EXPECT_EQ(pins.error().Message(), "RSF not supported for source type 'PyPI_Legacy'");

  EXPECT_TRUE(m.GetLatestUPSI(42, "")->empty());

  Error down = Error::New("snapshot store down");
  auto p = std::make_shared<snapshots::Providers>();
  (*p)[kinds::kCRAN] = std::make_shared<FakeProvider>("cran", down);
  CurrentMacroTx failing;
  failing.SetRSFProviders(p);
  failing.SetCurrentSubsAndSources({{1, {Src(1, source::kCRAN)}}}, {});
  auto r = failing.GetLatestUPSI(1, "");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(down));
  EXPECT_TRUE(failing.GetLatestUPSISource(*Src(1, source::kCRAN)).error().Is(down));
}

TEST_F(LatestPinsTest, OneSource) {
  m.SetCurrentSubsAndSources({}, {{2, 17}});
  auto local = m.GetLatestUPSISource(*Src(2, source::kGit));
  ASSERT_TRUE(local.ok());
  ASSERT_EQ(local->size(), 1u);
  EXPECT_EQ((*local)[0].MacroId(), 17u);
  EXPECT_EQ((*local)[0].SourceType(), source::kGit);
  EXPECT_EQ(m.GetLatestUPSISource(*Src(3, source::kLocal)).value()[0].MacroId(), 0u);

  auto bioc = m.GetLatestUPSISource(*Src(7, source::kBioconductor, "3.18"));
  ASSERT_TRUE(bioc.ok());
  EXPECT_EQ((*bioc)[0].MacroId(), 0u);
  EXPECT_EQ((*bioc)[0].SHA(), "bioc@3.18");
}

TEST(RsfSHATest, EffectiveValueCoversPinOrDelay) {
  constexpr int64_t kHour = 3600000000000;
  struct Case {
    std::string pin;
    int64_t delay;
    std::string effective;
  } cases[] = {
      {"", 0, "abc123"},
      {"", kHour, "a84055288c3bcaa6970f4865fce9ff002afb82b50e8ee2c4e38ad16fb7fe06b2"},
      {"2024-05-01", 0, "55e2e648ba652087424a1eea62bc6ae6dc0059f90e751c4ac8c5f30fa0e0e0d6"},
      {"2024-05-01", kHour, "55e2e648ba652087424a1eea62bc6ae6dc0059f90e751c4ac8c5f30fa0e0e0d6"},
  };
  for (const Case& c : cases) {
    FakeReader r("abc123", c.pin, c.delay);
    auto got = RsfSHA(r);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->base, "abc123") << c.pin << c.delay;
    EXPECT_EQ(got->effective, c.effective) << c.pin << c.delay;
  }
  Error fail = Error::New("no sha");
  FakeReader bad("", "x", 5, fail);
  EXPECT_TRUE(RsfSHA(bad).error().Is(fail));
}

// --- several threads ---

TEST(CurrentMacroTxTest, ConcurrentWritersReadersAndListeners) {
  CurrentMacroTx m;
  m.SetCurrentSubsAndSources({{1, {Src(1, source::kLocal), Src(2, source::kLocal), Src(3, source::kLocal)}}}, {});
  auto listener = m.Listen();
  constexpr int kWrites = 200;
  std::atomic<int> received{0};
  std::thread reader_of_signals([&] {
    std::optional<bool> v;
    // Every change sends one signal; a generous wait only matters when one goes missing.
    while (received < 3 * kWrites && listener->C.RecvFor(v, 5s) == sync::ChanStatus::kOk) ++received;
  });
  std::vector<std::thread> threads;
  for (uint64_t s = 1; s <= 3; ++s)
    threads.emplace_back([&m, s] {
      for (uint64_t i = 1; i <= kWrites; ++i) {
        m.SetCurrentSourceTx(s, s * 1000 + i);
        m.SetCurrentSourceBinaryTx(s, s * 1000 + i);
      }
    });
  std::atomic<bool> done{false};
  std::thread reader([&] {
    uint64_t last = 0;
    while (!done) {
      uint64_t now = m.GetCurrentRepoTx(1);
      EXPECT_GE(now, last);  // each source only rises here, so the maximum does too
      last = now;
      m.GetCurrentRepoBinaryTxAndSourceIDs(1);
      m.Get();
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  reader_of_signals.join();
  listener->Stop();
  EXPECT_EQ(m.Get(), 3000u + kWrites);
  EXPECT_EQ(m.GetCurrentSourceTx({1}), 1000u + kWrites);
  EXPECT_EQ(m.GetCurrentRepoBinaryTx(1), 3000u + kWrites);
  EXPECT_EQ(received.load(), 3 * kWrites);
}

}  // namespace
}  // namespace qv::txregistry
