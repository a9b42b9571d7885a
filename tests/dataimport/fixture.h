#pragma once
// Shared by the import tests: the source files they merge from.
#include <QString>
#include <QStringList>

#include "platform/ado/ado.h"
#include "testregistry.h"
#include "testsupport.h"

namespace importtest {

// Runs statements on a database file through a connection of its own (changing a source).
void ExecFile(const QString& path, const QStringList& statements);
// The first column of the first row of a query on a database file ("" when no row).
QString ScalarFile(const QString& path, const QString& sql);

// Adds a registration to a source file as another copy of the program would hold it.
struct Person {
    QString id;
    int classId = 1;
    QString area = QStringLiteral("41");
    QString sort = QStringLiteral("11");
    QString sfqk = QStringLiteral("21");
    QString name = QStringLiteral("测试");
    QString cid = QStringLiteral("110101200001011234");
};
void AddPerson(const QString& path, const Person& p);

// Empties the target's registrations but one, whose identity number is `cid`, and makes the
// target refuse a second person with that number.
void RefuseIdentityNumber(const ProgramDir& dir, const QString& cid);

// A source file opened read-only with its rows listed through the enrolment view, as the dialog
// opens it.
class SourceRows {
  public:
    explicit SourceRows(const QString& path);
    TADOQuery* Query() { return &query_; }

  private:
    TADOConnection conn_;
    TADOQuery query_;
};

}  // namespace importtest
