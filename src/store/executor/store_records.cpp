#include "store/executor/store_records.h"

#include "store/sql/driver_names.h"

namespace qv::executor {

Result<std::vector<ForeignKey>> CoreDbConn::ListForeignKeys(const sync::Context& ctx) {
  if (DriverName() != sql::kPostgresDriver) return Error::New("ListForeignKeys() only works in PostgreSQL");
  std::vector<ForeignKey> keys;
  Error err = Select(ctx, sql::AppendTo(keys),
                     "SELECT tc.table_name::text AS table_name, ccu.table_name::text AS foreign_table_name "
                     "FROM information_schema.table_constraints AS tc "
                     "JOIN information_schema.key_column_usage AS kcu ON tc.constraint_name = kcu.constraint_name "
                     "JOIN information_schema.constraint_column_usage AS ccu "
                     "ON ccu.constraint_name = tc.constraint_name "
                     "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_name != ccu.table_name");
  if (err) return err;
  return keys;
}

Error CoreDbConn::UpdateSequences(const sync::Context& ctx) {
  if (DriverName() != sql::kPostgresDriver) return Error::New("UpdateSequences() only works in PostgreSQL");
  std::vector<std::string> statements;
  Error err = Select(
      ctx, sql::AppendTo(statements),
      "SELECT 'SELECT SETVAL(' || quote_literal(quote_ident(pgt.schemaname) || '.' || quote_ident(s.relname)) || "
      "', COALESCE(MAX(' || quote_ident(c.attname) || '), 1) ) FROM ' || quote_ident(pgt.schemaname) || '.' || "
      "quote_ident(t.relname) || ';' "
      "FROM pg_class AS s, pg_depend AS d, pg_class AS t, pg_attribute AS c, pg_tables AS pgt "
      "WHERE s.relkind = 'S' AND s.oid = d.objid AND d.refobjid = t.oid AND d.refobjid = c.attrelid "
      "AND d.refobjsubid = c.attnum AND t.relname = pgt.tablename "
      "ORDER BY s.relname");
  if (err) return err;
  for (const std::string& statement : statements) {
    Result<sql::ExecResult> r = Exec(ctx, statement);
    log_->Print(statement);
    if (!r) return r.error();
  }
  return {};
}

Error StoreDbConn::Close() {
  // The pool's failure is reported only when the handle closed cleanly; both are closed either way.
  Error pool_err = pool_ ? pool_->Close() : Error();
  if (Error err = db_->Close()) return err;
  return pool_err;
}

}  // namespace qv::executor
