#pragma once
// The database of the money tests: the demo registrations 0000001 to 0000020, all 本地户籍 (21)
// but 0000002, 港澳台居民 (23, subsidised), and 0000003, 外地户籍 (22, without a standard); the
// standards of 2027: 380.00 for 21 and 190.00 for 23.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "payments/payments.h"
#include "testsupport.h"

inline QString Id(int i) { return QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0')); }

class PayFixture {
  public:
    explicit PayFixture(const mkdb::Options& options = {.demo = true});
    TADOConnection* conn() const { return dir_->Connection(); }
    const ProgramDir& dir() const { return *dir_; }
    Payments::Payment Pay(int student, const char* receipt, int year = 2027,
                          qint64 fen = 38000) const;
    int Count(const QString& table) const;
    QString Scalar(const QString& sql) const { return dir_->Scalar(sql); }
    void Exec(const QString& sql) const { dir_->Exec(sql); }

  private:
    std::unique_ptr<ProgramDir> dir_;
};

// Every row of `sql` with `values`, fields joined by '|'.
QStringList RowsOf(TADOConnection* conn, const QString& sql, const QVariantList& values);
