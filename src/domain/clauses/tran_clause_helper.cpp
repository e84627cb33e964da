#include "domain/clauses/tran_clause_helper.h"

namespace qv::clauses {
namespace {

Error NotBuiltHere() { return Error::New("transaction clauses are not built here"); }

}  // namespace

Result<Clause> DefaultTranClauseHelper::BuildTransactionSelectClause(const upsi::TranClauseMetadata&) {
  return NotBuiltHere();
}

Result<Clause> DefaultTranClauseHelper::BuildTransactionWhereClause(const upsi::TranClauseMetadata&,
                                                                    TranClauseType) {
  return NotBuiltHere();
}

Result<upsi::TranClauseMetadata> DefaultTranClauseHelper::GetClauseMetadata(const sync::Context&,
                                                                            const upsi::SourceTxPins&) {
  return NotBuiltHere();
}

}  // namespace qv::clauses
