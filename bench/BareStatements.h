#pragma once
// The "bare statements" side of the storing benches: each statement prepared once on the
// thread's connection and run again with new parameters, in the connection's transaction.
#include "uDbProvider.h"

namespace qorbench {

inline TQueryPtr Prepared(const char* sql) {
    TQueryPtr q = NewQuery(TTxMode::Long, TTxOwner::Connection);
    q->SetSQL(sql);
    q->Prepare();
    return q;
}

// Runs the statement; the first column of its row, or null without one.
inline TVariant Run(TQuery& q, TSqlParams params) {
    q.Close();
    for (const auto& [name, value] : params) q.SetParam(name, value);
    q.ExecQuery();
    return q.Eof() ? TVariant() : q.Field(0);
}

}  // namespace qorbench
