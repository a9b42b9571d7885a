// payments TARGET --year YEAR COMMAND...: the money of an insured year in the database file
// TARGET, as the windows of 人员缴费 and 缴费退付 keep it. With --server INI [--user NAME] in place
// of TARGET, the database on the server INI names, the password as dbmerge takes it. Exits 0 when
// everything was done, 1 when something was refused (a rule, a row of a list, a file), 2 on bad
// usage or a database that cannot be opened.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <utility>
#include <vector>

#include "data/funpub.h"
#include "data/schema.h"
#include "payments/money.h"
#include "payments/paylist.h"
#include "payments/payments.h"
#include "payments/paysubmit.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"
#include "platform/version.h"
#include "toolout.h"
#include "toolserver.h"

namespace {

const char16_t kUsage[] =
    u"用法: payments 数据库文件 --year 参保年度 命令\n"
    u"      payments --server server.ini [--user 用户名] --year 参保年度 命令\n"
    u"      (数据库在服务器上; 密码依次取自终端输入或标准输入的第一行、\n"
    u"       环境变量 PGPASSWORD、密码文件 PGPASSFILE)\n"
    u"  standard 身份情况 金额          设定该年度该身份情况的缴费标准(元, 最多两位小数)\n"
    u"  import 表格文件...               导入银行或缴费平台的缴费名单(.xlsx、.xls、.csv)\n"
    u"  refund 身份证号 退付类型 金额 [--date YYYY-MM-DD]\n"
    u"                                   登记一笔退付(日期缺省为今天)\n"
    u"  export --kind payments|refunds [--since-last] --out 文件\n"
    u"                                   制作缴费或退付报盘, 格式由文件扩展名决定\n"
    u"退出码: 0 全部完成, 1 有被拒绝的内容, 2 用法错误或数据库无法打开。\n";

using toolout::Write;

// Returns the exit code for bad usage, so a caller can print and leave in one statement. An empty
// why prints the usage text alone.
int Usage(const QString& why = QString()) {
    Write(stderr, (why.isEmpty() ? QString() : QStringLiteral("payments: ") + why + u'\n') +
                      QString::fromUtf16(kUsage));
    return 2;
}

// The usage counterpart for a refused request, with exit code 1. A carriage return in the message
// would send a terminal back to the start of the line and overwrite the text, so it becomes a
// space.
int Refused(const QString& why) {
    Write(stderr, QStringLiteral("payments: %1\n").arg(QString(why).replace(u'\r', u' ')));
    return 1;
}

// Takes the name of a category and an amount. The name is looked up in code group 2, and both
// values are checked before SetStandard writes. The amount is handled in whole fen, not as a
// fraction of a yuan.
int Standard(TADOConnection* conn, int year, const QStringList& args) {
    if (args.size() != 2) return Usage();
    const QString code = Payments::CodeByName(conn, 2, args.at(0));
    if (code.isEmpty()) return Refused(QStringLiteral("身份情况“%1”不在代码表中").arg(args.at(0)));
    const std::optional<qint64> fen = Money::Parse(args.at(1));
    if (!fen) return Refused(QStringLiteral("金额“%1”无效").arg(args.at(1)));
    Payments::SetStandard(conn, year, code, *fen);
    Write(stdout, QStringLiteral("%1 年度 %2: %3\n").arg(year).arg(args.at(0), Money::Shown(*fen)));
    return 0;
}

// Reads one list, finds its header row, matches the columns, checks the rows and then writes those
// that are ready. Returns true only when the file was imported with no row refused.
bool ImportFile(TADOConnection* conn, int year, const QString& file) {
    const QString shown = QDir::toNativeSeparators(file);
    TSheet sheet;
    try {
        sheet = ReadSheet(file);
    } catch (const ESheetError& e) {
        // Caught here rather than in main, so that an unreadable file does not stop the files
        // after it.
        Write(stdout, QStringLiteral("%1: 未导入: %2\n").arg(shown, e.Message()));
        return false;
    }
    const int header = HeaderRow(sheet);
    const PayList::Columns columns = PayList::MatchColumns(HeaderTitles(sheet, header));
    const QString missing = PayList::MissingColumns(columns);
    if (!missing.isEmpty()) {
        Write(stdout, QStringLiteral("%1: 未导入: %2\n").arg(shown, missing));
        return false;
    }
    // The check comes before any writing. Refused rows are listed on stderr with their reasons
    // while the summary goes to stdout; sheetRow counts from 0, so row 4 is shown as 5.
    const PayList::Check check = PayList::CheckList(conn, sheet, header, columns, year);
    for (const PayList::Row& row : check.rows)
        if (row.verdict != PayList::Verdict::Ready)
            Write(stderr, QStringLiteral("%1: 第 %2 行: %3\n")
                              .arg(shown)
                              .arg(row.sheetRow + 1)
                              .arg(row.reason));
    try {
        PayList::WriteReady(conn, check);
    } catch (const Exception& e) {
        Write(stdout, QStringLiteral("%1: 未导入: %2, %3 行均未写入\n")
                          .arg(shown, e.Message())
                          .arg(check.ready));
        return false;
    }
    Write(stdout, QStringLiteral("%1: 导入 %2 行, 拒绝 %3 行\n")
                      .arg(shown)
                      .arg(check.ready)
                      .arg(check.refused));
    // False here can also mean a partial import: the ready rows are written, yet the run ends with
    // exit code 1 because of the refused ones.
    return check.refused == 0;
}

// args is a copy because --date and its value are cut out of it, wherever they stand. What is left
// must be exactly the ID number, the refund type and the amount.
int Refund(TADOConnection* conn, int year, QStringList args) {
    QDate date = QDate::currentDate();
    if (const qsizetype at = args.indexOf(QStringLiteral("--date")); at >= 0) {
        if (at + 1 >= args.size()) return Usage(QStringLiteral("--date 后缺少日期"));
        date = QDate::fromString(args.at(at + 1), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) return Usage(QStringLiteral("日期“%1”无效").arg(args.at(at + 1)));
        args.remove(at, 2);
    }
    if (args.size() != 3) return Usage();
    TADOQuery q;
    q.SetConnection(conn);
    q.SQL.Add(QStringLiteral("Select ID From Pay_Payment Where Year = ? And Upper(CID) = ?"));
    // Both sides are compared in upper case, so an ID number typed with a final "x" finds one
    // stored with "X".
    q.Parameters = {year, args.at(0).trimmed().toUpper()};
    q.Open();
    // A refund hangs on a payment of the same year, whose ID is passed to RecordRefund below; with
    // no such payment there is nothing to refund.
    if (q.IsEmpty())
        return Refused(
            QStringLiteral("身份证号 %1 在 %2 年度没有缴费记录").arg(args.at(0)).arg(year));
    // Refund types are code group 3, where Standard uses group 2.
    const QString type = Payments::CodeByName(conn, 3, args.at(1));
    if (type.isEmpty()) return Refused(QStringLiteral("退付类型“%1”不在代码表中").arg(args.at(1)));
    const std::optional<qint64> fen = Money::Parse(args.at(2));
    if (!fen) return Refused(QStringLiteral("金额“%1”无效").arg(args.at(2)));
    Payments::RecordRefund(conn, {q.Value(0, 0).toLongLong(), type, *fen, date, QString()});
    Write(stdout,
          QStringLiteral("%1 %2 年度退付 %3\n").arg(args.at(0)).arg(year).arg(Money::Shown(*fen)));
    return 0;
}

// Reads its options in any order, and a repeated --kind or --out keeps the last value. An option
// without its value lands in the unknown-argument branch.
int Export(TADOConnection* conn, int year, const QStringList& args) {
    QString kind, out;
    bool sinceLast = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == u"--since-last") {
            sinceLast = true;
        } else if ((a == u"--kind" || a == u"--out") && i + 1 < args.size()) {
            (a == u"--kind" ? kind : out) = args.at(++i);
        } else {
            return Usage(QStringLiteral("未知参数 %1").arg(a));
        }
    }
    // Checked after the loop, so a missing --kind is refused here together with a misspelt one.
    if (out.isEmpty() || (kind != u"payments" && kind != u"refunds")) return Usage();
    const int rows = PaySubmit::ExportToFile(
        conn, kind == u"payments" ? PaySubmit::Kind::Payments : PaySubmit::Kind::Refunds, year,
        sinceLast, out);
    Write(stdout, QStringLiteral("%1: %2 行\n").arg(QDir::toNativeSeparators(out)).arg(rows));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before the QApplication below is made, so asking for the version needs no widgets
    // or platform plugin.
    if (argc == 2 && qstrcmp(argv[1], "--version") == 0) {
        const QCoreApplication core(argc, argv);
        return PrintVersionIfAsked(core) ? 0 : 2;
    }
    // The export walks an unseen grid, which needs the widgets; no window is ever shown.
    std::vector<char*> argv2(argv, argv + argc);
    // Writable arrays, since QApplication takes char** and string literals are const. They must
    // live as long as app.
    char platform[] = "-platform", offscreen[] = "offscreen";
    // Placed right after the program name. Qt takes the options it knows out of the argument list,
    // so the pair does not show up in args below.
    argv2.insert(argv2.begin() + 1, {platform, offscreen});
    // Taken before the closing null pointer is added, so that it is not counted as an argument.
    // QApplication keeps a reference to argc2, which therefore has to outlive app.
    int argc2 = int(argv2.size());
    argv2.push_back(nullptr);
    QApplication app(argc2, argv2.data());
    QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        Write(stdout, QString::fromUtf16(kUsage));
        return 0;
    }
    // The options before the command's own: --year, and --server with --user for a server.
    QString yearText, ini, user;
    const std::pair<QString, QString*> options[] = {{QStringLiteral("--year"), &yearText},
                                                    {QStringLiteral("--server"), &ini},
                                                    {QStringLiteral("--user"), &user}};
    // Each option is taken out with its value wherever it stands: "db.sqlite import a.csv --year
    // 2024" leaves "db.sqlite import a.csv". Only the first occurrence is removed; a second one
    // stays among the command's arguments.
    for (const auto& [name, value] : options) {
        const qsizetype at = args.indexOf(name);
        if (at < 0) continue;
        if (at + 1 >= args.size()) return Usage(QStringLiteral("%1 后缺少参数").arg(name));
        *value = args.at(at + 1);
        args.remove(at, 2);
    }
    if (yearText.isEmpty()) return Usage(QStringLiteral("缺少 --year 参保年度"));
    const int year = Payments::ParseYear(yearText);
    // ParseYear answers 0 for text it does not accept, so 0 is never used as a year.
    if (year == 0) return Usage(QStringLiteral("参保年度“%1”不是四位年份").arg(yearText));
    if (ini.isEmpty() && !user.isEmpty()) return Usage(QStringLiteral("--user 只用于 --server"));
    // A database file needs two arguments, target and command; with --server the target is already
    // named and the command alone is enough. This keeps both takeFirst calls below off an empty
    // list.
    if (args.size() < (ini.isEmpty() ? 2 : 1)) return Usage();
    const QString target = ini.isEmpty() ? args.takeFirst() : QString();
    const QString command = args.takeFirst();
    // Tested before the database is opened, so a mistyped command cannot set off the upgrade of
    // the file.
    if (command != u"standard" && command != u"import" && command != u"refund" &&
        command != u"export")
        return Usage(QStringLiteral("未知命令 %1").arg(command));
    // Without this the import loop would run zero times and the program would exit 0 with nothing
    // done.
    if (command == u"import" && args.isEmpty()) return Usage();

    dialogs::Script boxes;  // every box of the shared routines goes to standard error
    qsizetype shownBoxes = 0;
    TADOConnection conn;
    QString shown = QDir::toNativeSeparators(target);
    if (ini.isEmpty()) {
        conn.ConnectionString = TADOConnection::ConnectionStringFor(target);
    } else {
        QString error;
        if (!toolserver::Prepare(ini, user, &conn, &shown, &error)) {
            Write(stderr, QStringLiteral("payments: %1\n").arg(error));
            return 2;
        }
    }
    try {
        conn.Open();
    } catch (const Exception& e) {
        Write(stderr, QStringLiteral("payments: 无法打开数据库 %1: %2\n").arg(shown, e.Message()));
        return 2;
    }
    toolserver::WarnPlainText(conn, QStringLiteral("payments: "));
    // A file made before the money was kept gets its tables, as the program gives them.
    const Schema::Outcome schema = Schema::Upgrade(&conn);
    // Steps still waiting mean the tables may not be those the commands expect, so the run ends
    // before a command touches them.
    if (!schema.waiting.isEmpty()) {
        Write(stderr,
              QStringLiteral("payments: 数据库 %1 无法升级: %2\n").arg(shown, schema.error));
        return 2;
    }
    // The shared routines find the database through this pointer. It points at a local variable,
    // so it is set only once the connection is open and is cleared again before main returns.
    SharedConnection = &conn;
    int code = 0;
    try {
        if (command == u"standard") {
            code = Standard(&conn, year, args);
        } else if (command == u"import") {
            // One failed file sets the code to 1 and the loop goes on; a later success does not
            // set it back to 0.
            for (const QString& file : std::as_const(args))
                if (!ImportFile(&conn, year, file)) code = 1;
        } else if (command == u"refund") {
            code = Refund(&conn, year, args);
        } else {
            code = Export(&conn, year, args);
        }
    } catch (const Exception& e) {
        // Exceptions the commands let through end here as a refusal. One thrown during an import
        // also skips the files not yet read.
        code = Refused(e.Message());
    }
    // Reached after success and after a caught Exception alike, so the box texts collected in the
    // script are shown in both cases.
    toolout::ShowBoxes(boxes, shownBoxes, QStringLiteral("payments: "));
    SharedConnection = nullptr;
    return code;
}
