#pragma once
// The list of payments a bank or payment platform gives (.xlsx, .xls, .csv, read by the sheet
// reader of the class lists): its columns found by title, every row matched to a registration
// by identity number and checked before anything is written, the ready rows written in one
// transaction after the copy a merge makes, so that the undo of the last import takes the list
// back.
#include <QDate>
#include <QList>
#include <QString>
#include <array>

#include "platform/ado/ado.h"
#include "sheetimport/sheetcheck.h"
#include "sheetimport/sheetreader.h"

namespace PayList {

enum class Field { IdNumber, Amount, Date, Receipt, Name, Method };
constexpr int kFieldCount = 6;
QString FieldCaption(Field field);
// The fields a list must have; 姓名 and 缴费方式 are checked when present.
bool Required(Field field);

using Columns = std::array<int, kFieldCount>;
inline int ColumnOf(const Columns& c, Field f) { return c[std::size_t(f)]; }
Columns MatchColumns(const QStringList& titles);
// Names the required columns the list lacks; empty when none.
QString MissingColumns(const Columns& columns);

enum class Verdict { Ready, Refused };

struct Row {
    int sheetRow = 0;
    Verdict verdict = Verdict::Refused;
    QString reason;
    QString studentId;  // the registration matched
    QString name, idNumber, receipt, method;
    qint64 fen = 0;
    QDate date;
};

struct Check {
    int year = 0;
    QList<Row> rows;  // every row below the header that holds text, in sheet order
    int ready = 0;
    int refused = 0;
};

// Checks every row below `headerRow` against the database for `year`. Raises EOleException;
// nothing is written.
Check CheckList(TADOConnection* conn, const TSheet& sheet, int headerRow, const Columns& columns,
                int year);

struct Written {
    bool completed = false;
    int written = 0;
};
// The copy before a merge, then every ready row in one transaction; a row that another clerk
// took meanwhile (its receipt number, or a payment of the person) rolls the whole list back.
// Raises Exception (the copy refused, or the engine); nothing is then written.
Written WriteReady(TADOConnection* conn, const Check& check);

// The rows refused, as the sheet holds them under its titles, each with its reason in a last
// column: the list to hand back.
QList<QStringList> RefusedRows(const TSheet& sheet, int headerRow, const Check& check);

}  // namespace PayList
