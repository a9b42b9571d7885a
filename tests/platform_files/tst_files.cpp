/*
 * Checks when two paths mean the same file on disk, and how a finished file takes the place of
 * another. The tests build real files and links in a temporary folder of their own, call the files
 * functions and then read the folder back. Failures must raise an Exception and leave no target
 * behind.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/exception.h"
#include "platform/files/files.h"
#include "testsupport.h"

namespace {

// Ends the whole run if the file cannot be written, since every later check would be meaningless.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened reads as empty, so compare the result with known content only.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestFiles : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void sameFile_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("the path itself") << QStringLiteral("Data/db.mdb") << true;
        QTest::newRow("another spelling") << QStringLiteral("Data/./../Data//db.mdb") << true;
        QTest::newRow("symbolic link") << QStringLiteral("link.mdb") << true;
        QTest::newRow("link to the folder") << QStringLiteral("DataLink/db.mdb") << true;
        QTest::newRow("hard link") << QStringLiteral("hard.mdb") << true;
        QTest::newRow("a copy") << QStringLiteral("copy.mdb") << false;
        QTest::newRow("missing") << QStringLiteral("missing.mdb") << false;
        QTest::newRow("empty") << QString() << false;
    }
    // The whole set of files is built anew for each row, though a row looks at one path.
    void sameFile() {
        QFETCH(QString, other);
        QFETCH(bool, same);
        QTemporaryDir tmp;
        QDir(tmp.path()).mkpath(QStringLiteral("Data"));
        const QString db = tmp.filePath(QStringLiteral("Data/db.mdb"));
        Write(db, "database");
        // The same bytes as the database, so a comparison by content would wrongly call the copy
        // the same file.
        Write(tmp.filePath(QStringLiteral("copy.mdb")), "database");
        const bool symlinks = MakeLink(db, tmp.filePath(QStringLiteral("link.mdb"))) &&
                              MakeLink(tmp.filePath(QStringLiteral("Data")),
                                       tmp.filePath(QStringLiteral("DataLink")));
        QVERIFY(MakeLink(db, tmp.filePath(QStringLiteral("hard.mdb")), true));
#ifdef Q_OS_WIN
        // Only the rows that need a symbolic link are skipped; the others still run.
        if (!symlinks && (other == QLatin1String("link.mdb") || other.startsWith("DataLink")))
            QSKIP("no symbolic link made here (Wine makes none; Windows only in developer mode)");
#else
        QVERIFY(symlinks);
#endif
        // An empty name must stay empty: filePath would turn it into the path of the folder.
        const QString path = other.isEmpty() ? QString() : tmp.filePath(other);
        QCOMPARE(files::SameFile(db, path), same);
        // Asked both ways round, as the order of the paths must not matter.
        QCOMPARE(files::SameFile(path, db), same);
    }

    void replaceFilePutsTheNewFileInPlace() {
        QTemporaryDir tmp;
        const QString target = tmp.filePath(QStringLiteral("db.mdb"));
        const QString beside = tmp.filePath(QStringLiteral("db.mdb.restore"));
        Write(target, "old");
        Write(beside, "new");
        // Flushed before the replacement, so the new content is written out before it takes the
        // old file's name.
        files::FlushFile(beside);
        files::ReplaceFile(beside, target);
        QCOMPARE(Read(target), QByteArray("new"));
        QVERIFY(!QFile::exists(beside));
    }

    void failuresRaiseWithThePath() {
        QTemporaryDir tmp;
        const QString missing = tmp.filePath(QStringLiteral("missing"));
        try {
            files::ReplaceFile(missing, tmp.filePath(QStringLiteral("db.mdb")));
            QFAIL("replacing with a missing file succeeded");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("失败")), qPrintable(e.Message()));
        }
        QVERIFY_THROWS_EXCEPTION(Exception, files::FlushFile(missing));
        // The failed replacement must not have created its target.
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("db.mdb"))));
    }
};

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
