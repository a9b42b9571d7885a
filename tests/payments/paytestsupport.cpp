/*
 * Builds the database that the money tests share and gives them short ways to make a payment,
 * count a table and read rows as text to compare.
 */
#include "paytestsupport.h"

PayFixture::PayFixture(const mkdb::Options& options) : dir_(std::make_unique<ProgramDir>(options)) {
    // This update covers every registration, so the two exceptions must come after it.
    Exec(QStringLiteral("Update Info_Students Set SFQK = '21'"));
    Exec(QStringLiteral("Update Info_Students Set SFQK = '23' Where ID = '0000002'"));
    Exec(QStringLiteral("Update Info_Students Set SFQK = '22' Where ID = '0000003'"));
    Payments::SetStandard(conn(), 2027, QStringLiteral("21"), 38000);
    Payments::SetStandard(conn(), 2027, QStringLiteral("23"), 19000);
}

Payments::Payment PayFixture::Pay(int student, const char* receipt, int year, qint64 fen) const {
    return {Id(student),           year, fen, QDate(year, 1, 4), QString::fromUtf8(receipt),
            QStringLiteral("现金")};
}

int PayFixture::Count(const QString& table) const {
    return Scalar(QStringLiteral("Select count(*) From ") + table).toInt();
}

QStringList RowsOf(TADOConnection* conn, const QString& sql, const QVariantList& values) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(sql);
    q.Parameters = values;
    q.Open();
    QStringList out;
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList fields;
        // A null field adds an empty text, so the separators stay: a registration without a due
        // amount reads "0000003|".
        for (int c = 0; c < q.FieldCount(); ++c) fields << q.Value(r, c);
        out << fields.join(u'|');
    }
    return out;
}
