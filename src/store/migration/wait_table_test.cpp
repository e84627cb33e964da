#include "store/migration/wait_table.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace qv::migration {
namespace {

std::shared_ptr<WaitTable> Table(const std::string& name) {
  auto t = std::make_shared<WaitTable>();
  t->name = name;
  return t;
}

// A dependency ended before the wait, a table without rows (no entry), and one that ends while the
// table waits, released from another thread: the notes come in order and the wait lasts until the last.
TEST(WaitForDependencies, WaitsForEveryDependencyAndNotesEach) {
  auto early = Table("early"), late = Table("late"), t = Table("t");
  t->deps = {early, nullptr, late};
  early->wg->Release();

  std::mutex mu;
  std::vector<std::string> notes;
  std::atomic<bool> released{false};
  std::thread releaser;
  WaitForDependencies(t, [&](const std::string& note) {
    std::lock_guard lock(mu);
    notes.push_back(note);
    if (note == "Table t is waiting for late to complete.\n")
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        released = true;
        late->wg->Release();
      });
  });
  EXPECT_TRUE(released);
  releaser.join();
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Table t is waiting for 3 dependencies:\n",
                       "Table t is waiting for early to complete.\n",
                       "Dependency early for table t is complete.\n",
                       "Table t is waiting for late to complete.\n",
                       "Dependency late for table t is complete.\n",
                       "Table t dependencies are complete.\n",
                   }));
}

}  // namespace
}  // namespace qv::migration
