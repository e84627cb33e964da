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

void WaitForDependencies(const WaitTable& t, const NoteWriter& write) {
  write(fmt::format("Table {} is waiting for {} dependencies:\n", t.name, t.deps.size()));
  // Each dependency's note is written when it ends, by the thread that ends it; this thread waits
  // until the last note is out, so the references the callbacks hold outlive them.
  std::mutex mu;
  std::condition_variable cv;
  size_t left = 0;
  for (const std::shared_ptr<WaitTable>& dep : t.deps) {
    if (!dep) continue;
    write(fmt::format("Table {} is waiting for {} to complete.\n", t.name, dep->name));
    {
      std::lock_guard lock(mu);
      ++left;
    }
    dep->wg->OnRelease([&, name = dep->name] {
      write(fmt::format("Dependency {} for table {} is complete.\n", name, t.name));
      std::lock_guard lock(mu);
      if (--left == 0) cv.notify_all();
    });
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return left == 0; });
  }
  write(fmt::format("Table {} dependencies are complete.\n", t.name));
}

void GoWhenReady(sync::TaskGroup& group, const std::vector<std::shared_ptr<WaitTable>>& tables,
                 const NoteWriter& write, TableWork work) {
  auto shared_work = std::make_shared<TableWork>(std::move(work));
  for (size_t position = 0; position < tables.size(); ++position) {
    const std::shared_ptr<WaitTable>& t = tables[position];
    // What is left to wait for, and one more until every dependency has been asked, so that dependencies
    // already ended do not start the table before the notes of the others are written.
    struct Pending {
      std::mutex mu;
      size_t left = 1;
    };
    auto pending = std::make_shared<Pending>();
    // Called once per dependency ended, and once after the last has been asked; the call that leaves
    // nothing to wait for starts the table. The group, the writer and the tables outlive every call:
    // their owner waits for the group, and the group for the tables.
    auto one_less = [&group, &write, t, position, pending, shared_work] {
      {
        std::lock_guard lock(pending->mu);
        if (--pending->left > 0) return;
      }
      write(fmt::format("Table {} dependencies are complete.\n", t->name));
      group.Go(position, [t, position, shared_work](const sync::Context& ctx) { return (*shared_work)(t, position, ctx); });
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
}

}  // namespace qv::migration
