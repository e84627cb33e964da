// The per-table dependency waits shared by emptying the target and copying into it: each table
// waits until the tables it depends on have ended, successfully or not.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "foundation/sync/task_group.h"
#include "store/migration/migrator_store.h"
#include "store/migration/progress_display.h"

namespace qv::migration {

// Released once, when a table's work has ended. What waits for it registers a callback rather than
// holding a thread: a table with many dependencies waits on one condition, not one thread per edge.
class DoneSignal {
 public:
  void Release();
  // Runs f once the signal is released: at once on the calling thread when it already is, else on the
  // releasing thread. Keep f short; it must not wait.
  void OnRelease(std::function<void()> f);

 private:
  std::mutex mu_;
  bool done_ = false;
  std::vector<std::function<void()>> pending_;
};

struct WaitTable {
  std::string name;
  std::shared_ptr<DoneSignal> wg = std::make_shared<DoneSignal>();
  std::vector<std::shared_ptr<WaitTable>> deps;  // a null entry names a table that takes no part
  ProgressBar* bar = nullptr;
  std::int64_t rows = 0;
};

using WaitTables = std::map<std::string, std::shared_ptr<WaitTable>>;
using NoteWriter = std::function<void(const std::string&)>;

enum class DependencyDirection { kForward, kReverse };

// Lists the foreign keys of the PostgreSQL side and, toward PostgreSQL, gives each entry the entries
// it must wait for: the referenced tables (forward, the copy) or the referencing ones (reverse, the drop).
Error SetUpDependencies(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, bool sqlite_target,
                        WaitTables& tables, DependencyDirection direction);

// Blocks until every dependency of t has ended, telling the writer what it waits for.
void WaitForDependencies(const std::shared_ptr<WaitTable>& t, const NoteWriter& write);

// The work on one table, started once its dependencies have ended; it releases the table's signal when
// the table's work has ended, which may be after the task returns (work it has added to the group).
using TableWork = std::function<Error(const std::shared_ptr<WaitTable>& t, size_t position, const sync::Context& ctx)>;

// Adds work for each table to the group, at the table's position in tables, as soon as the tables it
// depends on have ended: at once for a table without any, else from the thread that ends the last of
// them. No thread waits for a dependency, so the group's bound cannot leave the tables waited for
// without a thread. The writer gets the notes WaitForDependencies writes, in the same order per table.
void GoWhenReady(sync::TaskGroup& group, const std::vector<std::shared_ptr<WaitTable>>& tables,
                 const NoteWriter& write, TableWork work);

}  // namespace qv::migration
