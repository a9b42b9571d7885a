#pragma once
// Shared by the class-list tests: the test classes to run, spreadsheet fixtures written by
// another program's writer, and the rows of a typical list.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

using MakeTest = std::unique_ptr<QObject> (*)();
std::unique_ptr<QObject> MakeReadTest();
std::unique_ptr<QObject> MakeCheckTest();
std::unique_ptr<QObject> MakeToolTest();
std::unique_ptr<QObject> MakeWindowTest();

// A cell is text (QString) or a number (double); an invalid QVariant leaves the cell empty.
using FixtureRows = QList<QVariantList>;
struct FixtureSheet {
    QString name;
    FixtureRows rows;
};

// An .xlsx written by libxlsxwriter: shared strings, or inline strings with `inlineStrings`.
void MakeXlsx(const QString& path, const QList<FixtureSheet>& sheets, bool inlineStrings = false);
void MakeXlsx(const QString& path, const FixtureRows& rows);

// A file of the given bytes.
void WriteBytes(const QString& path, const QByteArray& bytes);

// A kept fixture under tests/sheetimport/fixtures.
QString FixturePath(const QString& name);

// The header of a monitor's list and one row that passes every check against a demo database
// (college 信息工程学院, class of that college made anew), with the identity number `id`.
QStringList ListHeader();
QVariantList ListRow(const QString& name, const QString& id);
