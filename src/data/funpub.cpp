/*
 * Runs statements on query components and turns their failures into Chinese message boxes; it also
 * numbers keys and asks about write rights. RunSQL hands a caught failure to ReportDbError, which
 * reads the connection's error list, translates it through MessageFor, saves the statement and
 * shows one box with ShowMsg. ReportStatementError and RunTransactionStep first load their
 * statement into the query and then take the same path. A report therefore depends on query->SQL,
 * on the connection's errors and on the scope held in g_oneBox.
 */
#include "data/funpub.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <utility>

#include "data/statements.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"

TADOConnection* SharedConnection = nullptr;

namespace {
QString g_appPathOverride;
// The outermost living scope, not owned; the scope's own constructor and destructor set and clear
// it.
OneBoxWithoutDatabase* g_oneBox = nullptr;

const QChar kCR = QLatin1Char('\r');

// Numbers of a server engine that the file engine never gives; kept so that a back end which
// does finds its message.
constexpr int kNoServer = 0;
constexpr int kEmptyRow = 1023;
constexpr int kNetworkSetup = 7303;
constexpr int kNetworkTimeout = 10024;

// Gives empty text for a number without a message here, and ReportDbError then falls back on the
// exception's own text. `server` changes the wording for a lost connection and for a lock.
QString MessageFor(const TADOError& e, bool server) {
    switch (e.NativeError) {
        case kNoServer:
        case NativeErrors::FileGone:  // the server, never the file
            // The program goes on, and what was typed stays in its window.
            if (server)
                return QStringLiteral(
                    "与数据库服务器的连接已断开，本次操作未完成；恢复连接后请重试。");
            return QStringLiteral("数据库服务器故障或网络连接断开，软件将") + kCR +
                   QStringLiteral("取消当前操作并退出，请重新启动数据库") + kCR +
                   QStringLiteral("或检查网络,排除故障后重新运行本软件！");
        case NativeErrors::NotNull:
            return QStringLiteral("当前数据不允许为空，请录入数据！");
        case NativeErrors::OutOfMemory:
            return QStringLiteral("您的内存不足，请注销后重试！");
        case kEmptyRow:
            return QStringLiteral("无法插入空行，每行至少有一个数据！");
        case NativeErrors::Unique:
            return QStringLiteral("当前数据不允许重复，请检查后重新录入！");
        case NativeErrors::Locked:
            if (server) return QStringLiteral("数据正被其他用户锁定，请稍后重试");
            return QStringLiteral("数据库表被锁定！") + kCR +
                   QStringLiteral("数据库文件正被其他程序使用，请关闭该程序或稍后重试。");
        case kNetworkSetup:
            return QStringLiteral("网络初始化失败，请检查网络设置！");
        case NativeErrors::TooBig:
            return QStringLiteral("您录入的数据超出允许长度，请缩简后重新录入！");
        case kNetworkTimeout:
            return QStringLiteral("网络连接超时，请检查网络设置！");
        // Failures of the database file itself: what happened, that nothing was saved, and what
        // the clerk can do. The program goes on.
        case NativeErrors::DiskFull:
            return QStringLiteral("磁盘空间已满，当前数据未能保存。请清理磁盘空间后重试！");
        case NativeErrors::ReadOnly:
            return QStringLiteral(
                "数据库文件是只读的，在它可以写入之前不能保存任何修改。"
                "请取消该文件的只读属性（或把数据库复制到可写的位置）后重试！");
        case NativeErrors::ReadOnlyFolder:
            return QStringLiteral(
                "数据库文件所在的文件夹是只读的或无法写入，在它可以写入之前不能保存任何修改。"
                "请取消 Data 文件夹的只读属性（或把本软件复制到可写的位置）后重试！");
        case NativeErrors::FileMissing:
            return QStringLiteral(
                "数据库文件无法打开，或已被移走、删除，当前操作未能完成。"
                "请把数据库文件放回 Data 文件夹后重新运行本软件！");
        case NativeErrors::IoError:
            return QStringLiteral(
                "读写数据库文件时发生磁盘错误，当前操作未能完成。"
                "请检查磁盘（或网络驱动器的连接）后重试！");
        case NativeErrors::Damaged:
            return QStringLiteral(
                "数据库文件已损坏或不是本软件的数据库，当前操作未能完成。"
                "请用备份的数据库文件替换它后重新运行本软件！");
        case NativeErrors::MissingObject:
            return QStringLiteral(
                "数据库中缺少本软件所需的数据表或字段，该文件可能不是本软件的数据库。"
                "请检查 Data 文件夹中的数据库文件！");
        case NativeErrors::PermissionDenied:
            return QStringLiteral(
                "您登录的用户没有修改这些数据的权限（例如只能查询的用户），本次操作未完成，"
                "数据库没有改变。如需修改，请与管理员联系。");
        default:
            return QString();
    }
}

// True when the statement begins with SELECT after characters 0 to 32, in any case. Run for
// every statement, so it copies nothing.
bool IsSelect(const QString& statement) {
    qsizetype i = 0;
    while (i < statement.size() && statement[i].unicode() <= 32) ++i;
    // Six characters are compared: "\r\n select 1" skips three and matches, while a statement that
    // begins with WITH or a parenthesis does not, so RunSQL executes it instead of opening it.
    return QStringView(statement).mid(i, 6).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) ==
           0;
}

void Append(QString& text, const QString& message) {
    if (!text.isEmpty()) text += kCR;
    text += message;
}
}  // namespace

QString Sql::CheckedCode(const QString& code) {
    // The result is a plain decimal number or the word NULL, so it can stand unquoted in a
    // statement: " 012 " gives 12, while empty text, "12a" and a number too large for 64 bits give
    // NULL.
    bool ok = false;
    const qlonglong v = code.trimmed().toLongLong(&ok);
    return ok ? QString::number(v) : QStringLiteral("NULL");
}

QString AppPath() {
    QString dir =
        g_appPathOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_appPathOverride;
    // Converted before the test below, which looks for the native separator only; a directory
    // given with a trailing forward slash would otherwise get a second separator on Windows.
    dir = QDir::toNativeSeparators(dir);
    if (!dir.endsWith(QDir::separator())) dir += QDir::separator();
    return dir;
}

void SetAppPathOverride(const QString& dir) { g_appPathOverride = dir; }

char ShowMsg(const QString& message, MsgKind kind) {
    using namespace dialogs;
    Icon icon = Icon::Warning;
    Buttons buttons = Buttons::Ok;
    switch (kind) {
        case MsgKind::Question:
            icon = Icon::Question;
            buttons = Buttons::YesNo;
            break;
        case MsgKind::Information:
            icon = Icon::Information;
            break;
        case MsgKind::QuestionCancel:
            icon = Icon::Question;
            buttons = Buttons::YesNoCancel;
            break;
        default:
            break;
    }
    switch (MessageBox(message, QStringLiteral("信息提示"), icon, buttons)) {
        case Answer::Yes:
            return 'y';
        case Answer::No:
            return 'n';
        case Answer::Cancel:
            return 'c';
        default:
            return ' ';
    }
}

bool RunSQL(TADOQuery* query, const QString& statement, const QVariantList& values) {
    try {
        if (query->Active()) query->Close();
        query->SQL.Clear();
        query->SQL.Add(statement);
        query->Parameters = values;
        if (IsSelect(statement)) {
            query->DisableControls();
            try {
                query->Open();
            } catch (...) {
                // Controls are enabled again on the failing path too, before the error reaches the
                // handlers below; otherwise those attached to the query would stay disabled after
                // the message.
                query->EnableControls();
                throw;
            }
            query->EnableControls();
        } else {
            query->ExecSQL();
        }
        return true;
    } catch (const EDatabaseError& e) {
        // The statement is still in query->SQL here, which is what the report saves. Exceptions of
        // other types are not turned into false but pass on to the caller.
        ReportDbError(query, e);
    } catch (const EOleException& e) {
        ReportDbError(query, e);
    }
    return false;
}

void ReportDbError(TADOQuery* query, const Exception& error) {
    TADOConnection* conn = query->Connection();
    QString text;
    // Becomes true from the second failure within one OneBoxWithoutDatabase scope on: exchange
    // returns false the first time and true afterwards. It holds back the box only; the statement
    // is saved either way.
    bool quiet = false;
    if (!conn || !conn->Connected()) {
        // Said once for all the statements of the scope.
        if (g_oneBox) quiet = std::exchange(g_oneBox->shown_, true);
        text =
            QStringLiteral("数据库 %1 未能打开，不能执行当前操作。请检查该文件后重新运行本软件！")
                .arg(QDir::toNativeSeparators(QStringLiteral("Data/db.mdb")));
    } else {
        const TADOErrors& errors = conn->Errors();
        for (int i = 0; i < errors.Count(); ++i) {
            const TADOError& e = errors.Item(i);
            // One native number covers both directions of a broken reference, so the engine's
            // description decides: with DELETE in it the row is still referenced, otherwise the
            // entered value clashes.
            if (e.NativeError == NativeErrors::Reference) {
                if (e.Description.contains(QLatin1String("DELETE")))
                    Append(text, QStringLiteral("该数据仍被其他数据引用，不能删除！"));
                else
                    Append(text,
                           QStringLiteral("当前数据与其他数据的引用关系冲突，请检查后重新录入！"));
                continue;
            }
            const QString m = MessageFor(e, conn->Server());
            // One lost link can fail several steps of a statement: said once.
            if (!m.isEmpty() && text.split(kCR).contains(m)) continue;
            Append(text, m.isEmpty() ? error.Message() : m);
        }
        // A failure of the components themselves leaves no engine error: show its own text.
        if (errors.Count() == 0) text = error.Message();
    }
    // Saved before the box, so that a log that cannot be written (a read-only program folder)
    // is said in the same box rather than raised after it.
    const QString log = AppPath() + QStringLiteral("SYS_ERROR.txt");
    try {
        // Only the statement text is saved; values that RunSQL bound through Parameters are not in
        // it. Whatever fails here is caught below and added to the message.
        query->SQL.SaveToFile(log);
        files::MakeOwnerOnly(log);
    } catch (...) {
        Append(text, QStringLiteral("错误记录文件 %1 无法写入！").arg(log));
    }
    if (!quiet) ShowMsg(text, MsgKind::Warning);
}

OneBoxWithoutDatabase::OneBoxWithoutDatabase() {
    // With A outside and B inside, g_oneBox stays at A: failures during B use A's shown_, and B's
    // destructor leaves the pointer alone.
    if (!g_oneBox) g_oneBox = this;
}

OneBoxWithoutDatabase::~OneBoxWithoutDatabase() {
    if (g_oneBox == this) g_oneBox = nullptr;
}

void ReportStatementError(TADOQuery* query, const QString& statement, const Exception& error) {
    // ReportDbError saves what query->SQL holds, so the failed statement has to replace it. The
    // query's previous statement and open result are gone afterwards.
    if (query->Active()) query->Close();
    query->SQL.Clear();
    query->SQL.Add(statement);
    ReportDbError(query, error);
}

void RefreshKeepPosition(TADOQuery* query) {
    query->DisableControls();
    TBookmark mark = query->Active() ? query->GetBookmark() : nullptr;
    try {
        query->Close();
        query->Open();
        // A long result is still coming: the cursor goes back to its row when the row arrives,
        // and the window answers meanwhile.
        if (mark && !(query->Bof() && query->Eof())) query->GotoBookmarkWhenFetched(mark);
    } catch (...) {
        // The bookmark and the disabled controls are released here as well, because the failure is
        // passed on to the caller, not reported.
        query->FreeBookmark(mark);
        query->EnableControls();
        throw;
    }
    query->FreeBookmark(mark);
    query->EnableControls();
}

bool RunTransactionStep(TADOQuery* query, const char* statement, void (TADOConnection::*step)()) {
    TADOConnection* conn = query->Connection();
    try {
        // Thrown inside the try so that a missing connection is reported like a failed step;
        // ReportDbError then uses its own message for a database that is not open, not this text.
        if (!conn) throw EDatabaseError(QStringLiteral("数据库连接未打开"));
        (conn->*step)();
        return true;
    } catch (const Exception& e) {
        ReportStatementError(query, QString::fromLatin1(statement), e);
    }
    return false;
}

QString NextCode(const QString& table, const QString& column, const QString& condition, int width,
                 TADOConnection* connection) {
    // The numeric maximum: the text maximum stops growing once keys reach eight digits. An index
    // on CAST(ID AS INTEGER) answers it without a scan.
    const QString statement = Sql::NextKey(table, column, condition);
    TADOQuery query;
    query.SetConnection(connection ? connection : SharedConnection);
    QVariant maxId;
    try {
        query.Close();
        query.SQL.Clear();
        query.SQL.Add(statement);
        query.Open();
        maxId = query.FieldByName(QStringLiteral("MaxID")).AsVariant();
    } catch (const std::exception&) {
        // This failure bypasses ReportDbError: the statement is not saved to the log, and the
        // caller has to check for empty text before using the key.
        dialogs::MessageBox(QStringLiteral("ID自动编码时执行失败"), QStringLiteral("提示"),
                            dialogs::Icon::Information, dialogs::Buttons::Ok);
        return QString();
    }
    // The value read is taken as the next key as it stands; nothing is added to it here. With
    // width 7, 124 gives "0000124", null or 0 gives "0000001", and 12345678 keeps its eight
    // digits.
    qlonglong next = 1;
    if (!maxId.isNull() && maxId.toDouble() > 0) next = std::llround(maxId.toDouble());
    QString code = QString::number(next);
    if (code.size() < width) code.prepend(QString(width - code.size(), QLatin1Char('0')));
    return code;
}

bool MayChangeData(TADOConnection* connection) {
    // A file is answered without running a statement. The connection must not be null, and a
    // failure of the query below is left to the caller.
    if (!connection->Server()) return true;
    TADOQuery q;
    q.SetConnection(connection);
    q.SQL.Add(Sql::ServerMayChange);
    q.Open();
    return q.Fields(0).AsString() == QLatin1String("1");
}
