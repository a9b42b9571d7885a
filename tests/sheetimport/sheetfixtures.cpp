/*
 * Builds the inputs of the class-list tests: .xlsx files through libxlsxwriter, files of raw
 * bytes, paths to kept fixtures, and a typical header with a row to match. The short MakeXlsx
 * wraps its rows in a single sheet and calls the full one. ListHeader() and ListRow() share one
 * column order, so a change to either needs the same change in the other.
 */
#include "sheetfixtures.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QTest>

void MakeXlsx(const QString& path, const QList<FixtureSheet>& sheets, bool inlineStrings) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter writes strings inline and flushes each row when the next one
    // begins, so the loops below must go row by row downwards.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    QVERIFY(book);
    for (const FixtureSheet& s : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, s.name.toUtf8().constData());
        for (int r = 0; r < s.rows.size(); ++r) {
            const QVariantList& row = s.rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const QVariant& v = row.at(c);
                // Only a double becomes a number; an int would be written as text.
                if (v.typeId() == QMetaType::Double)
                    worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), v.toDouble(),
                                           nullptr);
                else if (v.isValid())
                    worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                           v.toString().toUtf8().constData(), nullptr);
            }
        }
    }
    // Closing is what writes the file, and it also frees the book.
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);
}

void MakeXlsx(const QString& path, const FixtureRows& rows) {
    MakeXlsx(path, {{QStringLiteral("Sheet1"), rows}});
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QString FixturePath(const QString& name) {
    return QDir(qEnvironmentVariable("APP_SOURCE_DIR"))
        .filePath(QStringLiteral("tests/sheetimport/fixtures/") + name);
}

QStringList ListHeader() {
    return {QStringLiteral("姓名"),         QStringLiteral("身份证号"), QStringLiteral("联系电话"),
            QStringLiteral("家庭地址"),     QStringLiteral("人员类别"), QStringLiteral("身份情况"),
            QStringLiteral("户籍所属城区"), QStringLiteral("班级")};
}

QVariantList ListRow(const QString& name, const QString& id) {
    return {name,
            id,
            QStringLiteral("13800000000"),
            QStringLiteral("文苑路1号"),
            QStringLiteral("本科生"),
            QStringLiteral("本地户籍"),
            QStringLiteral("第一城区"),
            QStringLiteral("文一班")};
}
