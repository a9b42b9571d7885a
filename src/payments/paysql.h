#pragma once
// Running the statements of the money: values always bound, failures raised.
#include <QString>
#include <QVariantList>

#include "platform/ado/ado.h"

namespace PaySql {

// Opens `sql` on `q` (closed first) over `conn`. Raises EOleException.
inline void Open(TADOQuery& q, TADOConnection* conn, const QString& sql,
                 const QVariantList& values = {}) {
    q.Close();
    q.SetConnection(conn);
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.Parameters = values;
    q.Open();
}

inline void Exec(TADOConnection* conn, const QString& sql, const QVariantList& values = {}) {
    conn->Execute(sql, values);
}

}  // namespace PaySql
