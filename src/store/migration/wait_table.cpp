#include "store/migration/wait_table.h"

#include <condition_variable>

#include <fmt/format.h>

namespace qv::migration {

void DoneSignal::Release() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(mu_);
    done_ = true;
    run.swap(pending_);
  }
  for (auto& f : run) f();
}

void DoneSignal::OnRelease(std::function<void()> f) {
  {
    std::lock_guard lock(mu_);
    if (!done_) {
      pending_.push_back(std::move(f));
      return;
    }
  }
  f();
}

Error SetUpDependencies(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, bool sqlite_target,
                        WaitTables& tables, DependencyDirection direction) {
  Result<std::vector<executor::ForeignKey>> keys =
      sqlite_target ? source.ListForeignKeys(ctx) : target.ListForeignKeys(ctx);
  if (!keys) return keys.error();
  std::map<std::string, std::vector<std::string>> edges;
  for (const executor::ForeignKey& k : *keys) {
    if (direction == DependencyDirection::kForward)
      edges[k.Table].push_back(k.Foreign);
    else
      edges[k.Foreign].push_back(k.Table);
  }
  if (sqlite_target) return {};
  for (auto& [name, entry] : tables) {
    auto it = edges.find(name);
    if (it == edges.end()) continue;
    for (const std::string& dep : it->second) {
      auto found = tables.find(dep);
      entry->deps.push_back(found == tables.end() ? nullptr : found->second);
    }
  }
  return {};
}

namespace {

// Writes the notes of t's wait and runs ready once every dependency of t has ended: at once when none
// is left to end, else on the thread that ends the last of them. The writer must outlive the wait.
// One more than the dependencies is counted until every one has been asked, so that dependencies
// already ended do not make t ready before the notes of the others are written.
void WhenDependenciesEnd(const std::shared_ptr<WaitTable>& t, const NoteWriter& write, std::function<void()> ready) {
  struct Pending {
    std::mutex mu;
    size_t left = 1;
    std::function<void()> ready;
  };
  auto pending = std::make_shared<Pending>();
  pending->ready = std::move(ready);
  auto one_less = [&write, pending, name = t->name] {
    {
      std::lock_guard lock(pending->mu);
      if (--pending->left > 0) return;
    }
    write(fmt::format("Table {} dependencies are complete.\n", name));
    pending->ready();
  };
  write(fmt::format("Table {} is waiting for {} dependencies:\n", t->name, t->deps.size()));
  for (const std::shared_ptr<WaitTable>& dep : t->deps) {
    if (!dep) continue;
    write(fmt::format("Table {} is waiting for {} to complete.\n", t->name, dep->name));
    {
      std::lock_guard lock(pending->mu);
      ++pending->left;
    }
    dep->wg->OnRelease([&write, one_less, name = dep->name, table = t->name] {
      write(fmt::format("Dependency {} for table {} is complete.\n", name, table));
      one_less();
    });
  }
  one_less();
}

}  // namespace

void WaitForDependencies(const std::shared_ptr<WaitTable>& t, const NoteWriter& write) {
  // The last note is written before ready runs, so nothing of this frame is used once the wait ends.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  WhenDependenciesEnd(t, write, [&] {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
}

void GoWhenReady(sync::TaskGroup& group, const std::vector<std::shared_ptr<WaitTable>>& tables,
                 const NoteWriter& write, TableWork work) {
  // The group, the writer and the tables outlive every call: their owner waits for the group, and the
  // group for the tables.
  auto shared_work = std::make_shared<TableWork>(std::move(work));
  for (size_t position = 0; position < tables.size(); ++position) {
    const std::shared_ptr<WaitTable>& t = tables[position];
    WhenDependenciesEnd(t, write, [&group, t, position, shared_work] {
      group.Go(position, [t, position, shared_work](const sync::Context& ctx) { return (*shared_work)(t, position, ctx); });
    });
  }
}

}  // namespace qv::migration
