/*
 * Builds the surroundings a database test runs in, with helpers to drive and check it. ProgramDir
 * makes a file database in a temporary folder, points the application path there and, when told to
 * connect, publishes its connection as SharedConnection, over that file or a new server database.
 * ServerProgramDir starts from an unconnected ProgramDir and puts a server.ini in place of the
 * file. Application path, SharedConnection and form state file are global, so the destructors
 * reset them.
 */
#include "testsupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "data/funpub.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/controls/form.h"
#include "testserver.h"

bool OnServer() { return TestServer::EngineRequested(); }

// With `connect` false, conn_ stays null and SharedConnection is untouched; Exec and Scalar go
// through conn_, so they need a connected object.
ProgramDir::ProgramDir(const mkdb::Options& options, bool connect)
    : previousShared_(SharedConnection) {
    if (!tmp_.isValid()) qFatal("no temporary directory");
    // Made in server runs too, so the Data folder exists there as well.
    mkdb::MakeDatabase(DbPath(), options);
    SetAppPathOverride(tmp_.path());
    if (connect) {
        conn_ = std::make_unique<TADOConnection>();
        if (TestServer::EngineRequested()) {
            // The same tests against a fresh database on the throwaway server.
            TestServer* server = TestServer::InstanceOrSkip();
            conn_->ConnectionString =
                TADOConnection::ConnectionStringFor(server->Settings(server->NewDatabase()));
            conn_->Open();
            // Fills the new database through the connection, which must therefore be open already.
            mkdb::MakeServerDatabase(conn_.get(), options);
        } else {
            conn_->ConnectionString = TADOConnection::ConnectionStringFor(DbPath());
            conn_->Open();
        }
        SharedConnection = conn_.get();
    }
}

// The members go after this body in reverse order: conn_ before tmp_, so the connection is gone
// before its folder is removed.
ProgramDir::~ProgramDir() {
    WaitForAside();  // work aside may still use the database
    // A connection that a test has put there itself is left in place.
    if (SharedConnection == conn_.get()) SharedConnection = previousShared_;
    SetAppPathOverride(QString());
}

struct LoopWatch::Timer {
    QTimer timer;
    QElapsedTimer wall;
};

LoopWatch::LoopWatch() : timer_(std::make_unique<Timer>()) {
    timer_->wall.start();
    // The thread has used processor time already, so counting starts from this reading; wall_ can
    // start at 0 because its clock has just been started.
    cpu_ = ThreadCpuNanoseconds();
    QObject::connect(&timer_->timer, &QTimer::timeout, [this] {
        const qint64 wall = timer_->wall.nsecsElapsed(), cpu = ThreadCpuNanoseconds();
        // The smaller of both clocks counts: 80 ms between two timeouts with 10 ms of processor
        // time is 10 ms busy. A stretch is recorded only when the timer fires after it, so the
        // loop must turn once more before LongestBusyMs() is read.
        longestNs_ = std::max(longestNs_, std::min(wall - wall_, cpu - cpu_));
        wall_ = wall;
        cpu_ = cpu;
    });
    timer_->timer.start(5);
}

// Defaulted here, where Timer is complete: unique_ptr cannot delete an incomplete type.
LoopWatch::~LoopWatch() = default;

// GCC announces the sanitizer by a macro, Clang through __has_feature. That test is nested because
// a preprocessor without __has_feature could not parse it within the same condition.
qint64 LoopWatch::LimitMs() {
#if defined(__SANITIZE_ADDRESS__)
    return 200;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 200;
#endif
#endif
    return 50;
}

// Handles events instead of sleeping, so that what the work posts to this thread is delivered.
// After 120 seconds the whole program is aborted, not just the current test.
void WaitForAside() {
    QElapsedTimer waited;
    waited.start();
    while (AsideRunning()) {
        if (waited.elapsed() > 120'000) qFatal("work aside did not end");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QString ProgramDir::Dir() const {
    return QDir::toNativeSeparators(tmp_.path()) + QDir::separator();
}

QString ProgramDir::DbPath() const { return tmp_.filePath(QStringLiteral("Data/db.mdb")); }

void ProgramDir::Exec(const QString& sql) const { conn_->Execute(sql); }

QString ProgramDir::Scalar(const QString& sql) const {
    TADOQuery q;
    q.SetConnection(conn_.get());
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

void ExecOnFile(const QString& path, const QStringList& statements) {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(path);
    c.Open();
    for (const QString& sql : statements) c.Execute(sql);
}

// Fields 1 and ABC班 give "1|ABC班". A '|' inside a value is not escaped; a query without rows gives
// an empty list.
QStringList RowsOf(TADOConnection* conn, const QString& sql) {
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(sql);
    q.Open();
    QStringList out;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList row;
        for (int i = 0; i < q.FieldCount(); ++i) row << q.Fields(i).AsString();
        out << row.join(u'|');
    }
    return out;
}

QString ProgramDir::MakeOtherDb(const QString& name, const mkdb::Options& options) const {
    const QString path = tmp_.filePath(name);
    mkdb::MakeDatabase(path, options);
    return path;
}

// Needs a connected `dir` on a file database, as the statements are SQLite's. Their order matters:
// SQLite refuses to drop a column that a trigger still uses, and the new tables number their rows
// from 1, which the later XiS_ID and ClassID values rely on.
void MakeCaseSensitiveNames(const ProgramDir& dir) {
    for (const char* sql :
         {"Drop Trigger Code_XiS_Keep_Registrations", "Drop Trigger Info_Students_RowVersion",
          "Alter Table Info_Students Drop Column RowVersion", "Drop Table Code_XiS",
          "Drop Table Code_BanJInfo",
          "Create Table Code_XiS (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, SID TEXT)",
          "Create Table Code_BanJInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, XiS_ID "
          "INTEGER)",
          "Create Index Code_BanJInfo_XiS_Name On Code_BanJInfo(XiS_ID, Name)",
          "Insert Into Code_XiS(Name,SID) Values('MBA中心','M'),('信息学院',''),('撤销学院','')",
          "Delete From Code_XiS Where ID = 3",
          "Insert Into Code_BanJInfo(Name,XiS_ID) Values('ABC班',1)",
          "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID) "
          "Values('0000001',1,'41','11','21','王伟','110101200001010011')",
          "PRAGMA user_version = 1"})
        dir.Exec(QString::fromUtf8(sql));
}

ExpectBoxes::ExpectBoxes() {
    onUnexpected = [](const QString& problem) {
        // Records the failure but does not leave the test function, which goes on after the box.
        QTest::qFail(problem.toUtf8().constData(), __FILE__, __LINE__);
    };
}

// The result lets the caller stop, since qFail does not return from the test for it.
bool ExpectBoxes::AllShown() {
    if (Remaining() == 0) return true;
    QTest::qFail(QStringLiteral("%1 expected box(es) never came; shown: %2")
                     .arg(Remaining())
                     .arg(Log().join(QStringLiteral(" | ")))
                     .toUtf8()
                     .constData(),
                 __FILE__, __LINE__);
    return false;
}

QString ToolText(const QByteArray& output) {
    QString text = QStringDecoder(QStringConverter::System).decode(output);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}

QByteArray ToolInput(const QString& text) {
    return QStringEncoder(QStringConverter::System).encode(text);
}

// The checks return from this helper only; a caller that must not go on has to ask whether the
// test has failed.
void ChooseEntry(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->showPopup();
    QAbstractItemView* view = box->view();
    // The key press below is meant for the open list, so the popup has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->window()->isVisible());
    QCoreApplication::processEvents();  // the close-up is raised once the choice is in place
}

// Meant for a _data function. The first row keeps key 1 and changes only its name; the second puts
// a NUL between the two characters of a name.
void MisleadingSourceRows() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    QTest::newRow("a college of another name under the same key")
        << "Update Code_XiS Set Name = '别的学院' Where ID = 1"
        << "要导入的数据中为“别的学院”";
    QTest::newRow("a NUL inside a name")
        << "Update Info_Students Set Name = '张' || char(0) || '三' Where ID = '0000002'"
        << "的姓名中含有空字符（NUL）";
}

ServerProgramDir::ServerProgramDir(const TServerSettings& server) {
    // ProgramDir has made this file, and with it the Data folder that server.ini is written to.
    QFile::remove(dir.DbPath());
    QFile ini(dir.Dir() + QStringLiteral("Data/server.ini"));
    if (!ini.open(QIODevice::WriteOnly)) qFatal("cannot write server.ini");
    ini.write(QStringLiteral("[Server]\nHost=%1\nPort=%2\nDatabase=%3\n")
                  .arg(server.host)
                  .arg(server.port)
                  .arg(server.database)
                  .toUtf8());
    TForm::SetStateFile(SettingsFile());
}

ServerProgramDir::~ServerProgramDir() {
    // Windows go first, while the state file is still set and both temporary folders exist.
    Application()->DestroyComponents();
    TForm::SetStateFile(QString());
}

QString ServerProgramDir::SettingsFile() const {
    return config.filePath(QStringLiteral("Tavresk/Project1.ini"));
}
