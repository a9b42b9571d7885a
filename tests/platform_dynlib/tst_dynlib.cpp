// A library that is loaded on first use and cannot be: the work that needs it says why in
// Chinese and leaves everything as it was; once the library can be found, the same work
// proceeds. Each case runs before anything else in this process has loaded its library.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "data/funpub.h"
#include "platform/ado/ado.h"
#include "platform/controls/application.h"
#include "platform/exception.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/gridexport.h"
#include "sheetimport/sheetreader.h"
#include "sheetimport/tablefile.h"
#include "shell/Unt_Login.h"
#include "shell/Unt_Main.h"
#include "testsupport.h"

namespace {

const QString kTryAgain = QStringLiteral("\r请检查后重新登录，或按“退  出”结束本软件。");

// Set for the life of the object.
struct Environment {
    const char* name;
    Environment(const char* n, const QString& value) : name(n) { qputenv(name, value.toUtf8()); }
    ~Environment() { qunsetenv(name); }
};

void Type(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class DynlibTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { InitApplication(); }

    // The login says the client library is missing and stays for another try; the next try,
    // with the library there, reaches the (absent) server.
    void aMissingServerLibraryIsSaidAtTheLogin() {
        QTemporaryDir where;
        const QString missing = where.filePath(QStringLiteral("none/libpq-missing"));
        ProgramDir dir({}, false);
        QFile::remove(dir.DbPath());
        QFile ini(dir.Dir() + QStringLiteral("Data/server.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        const QString host = where.filePath(QStringLiteral("no-server"));
        ini.write(QStringLiteral("[Server]\nHost=%1\nDatabase=d\n").arg(host).toUtf8());
        ini.close();
        TForm::SetStateFile(where.filePath(QStringLiteral("Tavresk/Project1.ini")));
        auto env = std::make_unique<Environment>("APP_LIBPQ", missing);
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString());
        boxes.ExpectMessage(QStringLiteral("无法连接数据库服务器 %1（端口 5432）：服务器没有启动，"
                                           "或网络连接不通。")
                                .arg(host) +
                            kTryAgain);
        QTimer::singleShot(0, [&] {
            TFrm_Login* f = Frm_Login;
            QVERIFY(f && f->isVisible());
            Type(f->Edit1, QStringLiteral("clerk"));
            for (int attempt = 0; attempt < 2; ++attempt) {
                Type(f->Edit2, QStringLiteral("secret"));
                QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
                QVERIFY(f->isVisible());
                env.reset();
            }
            QTest::mouseClick(f->BitBtn2, Qt::LeftButton);
        });
        {
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            QVERIFY(main.LoginRefused());
            QVERIFY(SharedConnection == nullptr);
        }
        Application()->DestroyComponents();
        TForm::SetStateFile(QString());
        const QString said = boxes.Log().value(0);
        QVERIFY2(said.contains(QStringLiteral("不能登录数据库服务器：缺少连接数据库服务器所需的"
                                              "程序库：无法加载程序库 ") +
                               missing + QStringLiteral("（")),
                 qPrintable(said));
        QVERIFY(said.endsWith(kTryAgain));
        QVERIFY(!QFile::exists(dir.DbPath()));
    }

    void aMissingWorkbookLibraryFailsTheExportAndKeepsTheOldFile_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("xls") << "xls" << QByteArray("APP_LIBGSF")
                             << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        QTest::newRow("xlsx") << "xlsx" << QByteArray("APP_LIBZ") << QByteArray("PK\x03\x04", 4);
    }

    // The export fails with the reason and leaves the file that was there; with the library
    // found, the same export writes the workbook.
    void aMissingWorkbookLibraryFailsTheExportAndKeepsTheOldFile() {
        QFETCH(QString, format);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, magic);
        const TExportFormat* writer = nullptr;
        for (const TExportFormat& f : ExportFormats())
            if (format == QLatin1String(f.extension)) writer = &f;
        QVERIFY(writer);
        ProgramDir pd;
        TADOQuery q;
        q.SetConnection(pd.Connection());
        q.SQL.Add("Select ID, Name From Code_XiS Order by ID");
        q.Open();
        TDataSource ds;
        ds.SetDataSet(&q);
        TDBGridEh grid;
        grid.Columns().Add("Name", "学院", 80);
        grid.SetDataSource(&ds);
        const QString file = pd.Dir() + QStringLiteral("list.") + format;
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const QString missing = pd.Dir() + QStringLiteral("none/library-missing");
        {
            Environment env(variable.constData(), missing);
            try {
                writer->make()->ExportToFile(&grid, file, false);
                QFAIL("the export succeeded without its library");
            } catch (const Exception& e) {
                QVERIFY2(
                    e.Message().startsWith(
                        QStringLiteral("无法写入文件 %1：无法加载程序库 %2（").arg(file, missing)),
                    qPrintable(e.Message()));
            }
        }
        QFile old(file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();
        QCOMPARE(QDir(pd.Dir()).entryList({QStringLiteral("list*"), QStringLiteral("~*")},
                                          QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("list.") + format});

        writer->make()->ExportToFile(&grid, file, false);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.read(magic.size()), magic);
    }

    // The rows left out of a class list are written as .xlsx for correction: without the zip
    // library the writing fails with the reason and makes no file; with it, the file reads back.
    void aMissingZipLibraryFailsTheXlsxAndMakesNoFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rest.xlsx"));
        const QString missing = dir.filePath(QStringLiteral("none/libzip-missing"));
        const QList<QStringList> rows = {{QStringLiteral("姓名")}, {QStringLiteral("张三")}};
        {
            Environment env("APP_LIBZIP", missing);
            try {
                WriteTableFile(file, rows);
                QFAIL("the .xlsx was written without its library");
            } catch (const ESheetError& e) {
                QVERIFY2(
                    e.Message().startsWith(QStringLiteral("无法写入文件 %1：无法加载程序库 %2（")
                                               .arg(QDir::toNativeSeparators(file), missing)),
                    qPrintable(e.Message()));
            }
        }
        QVERIFY(QDir(dir.path()).isEmpty());
        WriteTableFile(file, rows);
        const TSheet sheet = ReadSheet(file);
        QCOMPARE(sheet.rows.size(), 2);
        QCOMPARE(sheet.rows[1].value(0).text, QStringLiteral("张三"));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    DynlibTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dynlib.moc"
