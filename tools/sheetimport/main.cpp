// sheetimport TARGET --college NAME [--class NAME] [--category NAME] [--status NAME]
// [--district NAME] FILE...: imports class lists from .xlsx, .xls, .csv and .txt files into the
// database TARGET with the checks of the import window. Prints one
// line per file with its counts, and each row not imported with its reason on standard error.
// Exits 0 when every row of every file was imported, 1 when a row was not (refused, registered
// already, or its file unreadable or not written), 2 on bad usage or a database that cannot be
// opened.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "data/funpub.h"
#include "platform/ado/ado.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/version.h"
#include "sheetimport/sheetcheck.h"
#include "sheetimport/sheetwrite.h"
#include "toolout.h"

namespace {

const char16_t kUsage[] =
    u"用法: sheetimport 数据库文件 --college 学院 [--class 班级] [--category 人员类别]\n"
    u"       [--status 身份情况] [--district 户籍所属城区] 表格文件...\n"
    u"把 .xlsx、.xls、.csv、.txt 名单中检查通过的行登记到数据库文件中;\n"
    u"表格中没有学院、班级、人员类别、身份情况或户籍所属城区列时, 用这些选项给出的名称;\n"
    u"没有详细地址列时, 用登记窗口的默认地址。标题行在前十行中自动查找。\n"
    u"每个文件输出一行导入、拒绝、已登记的行数, 未导入的行及原因写到标准错误。\n"
    u"退出码: 0 全部导入, 1 有未导入的行, 2 用法错误或数据库无法打开。\n";

using toolout::Write;

// Imports one file; false when a row of it was not imported.
bool ImportFile(const QString& file, const TSheetDefaults& defaults, TADOQuery* query) {
    const QString shown = QDir::toNativeSeparators(file);
    TSheet sheet;
    try {
        sheet = ReadSheet(file);
    } catch (const ESheetError& e) {
        Write(stdout, QStringLiteral("%1: 未导入: %2\n").arg(shown, e.Message()));
        return false;
    }
    const int header = HeaderRow(sheet);
    const TColumnMap columns = MatchColumns(HeaderTitles(sheet, header));
    const QString missing = MissingColumns(columns, defaults);
    if (!missing.isEmpty()) Write(stderr, QStringLiteral("%1: %2\n").arg(shown, missing));
    TSheetCheck check;
    if (!CheckSheet(sheet, header, columns, defaults, query, check)) {
        Write(stdout, QStringLiteral("%1: 未导入: 检查时数据库出错\n").arg(shown));
        return false;
    }
    for (const TCheckedRow& row : check.rows)
        if (row.verdict != TRowVerdict::Ready)
            Write(stderr, QStringLiteral("%1: 第 %2 行: %3\n")
                              .arg(shown)
                              .arg(row.sheetRow + 1)
                              .arg(row.reason));
    const TSheetWriteResult written = ImportReadyRows(check, query);
    if (!written.completed) {
        Write(stdout, QStringLiteral("%1: 未导入: 写入时数据库出错, %2 行均未写入\n")
                          .arg(shown)
                          .arg(check.ready));
        return false;
    }
    Write(stdout, QStringLiteral("%1: 导入 %2 行, 拒绝 %3 行, 已登记 %4 行\n")
                      .arg(shown)
                      .arg(written.written)
                      .arg(check.refused)
                      .arg(check.registered));
    return check.refused == 0 && check.registered == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // What it writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    const QStringList args = app.arguments().mid(1);
    QString target;
    TSheetDefaults defaults;
    bool collegeGiven = false;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"-h" || arg == u"--help") {
            Write(stdout, QString::fromUtf16(kUsage));
            return 0;
        }
        const std::pair<const char16_t*, QString*> named[] = {
            {u"--college", &defaults.college},   {u"--class", &defaults.className},
            {u"--category", &defaults.category}, {u"--status", &defaults.status},
            {u"--district", &defaults.district},
        };
        const auto option = std::find_if(std::begin(named), std::end(named),
                                         [&](const auto& n) { return arg == n.first; });
        if (option != std::end(named)) {
            if (i + 1 >= args.size()) {
                Write(stderr, QStringLiteral("sheetimport: %1 后缺少名称\n").arg(arg) +
                                  QString::fromUtf16(kUsage));
                return 2;
            }
            *option->second = args.at(++i);
            collegeGiven = collegeGiven || arg == u"--college";
        } else if (arg.startsWith(u'-')) {
            Write(stderr, QStringLiteral("sheetimport: 未知选项 %1\n").arg(arg) +
                              QString::fromUtf16(kUsage));
            return 2;
        } else if (target.isEmpty()) {
            target = arg;
        } else {
            files << arg;
        }
    }
    if (target.isEmpty() || !collegeGiven || files.isEmpty()) {
        Write(stderr, QString::fromUtf16(kUsage));
        return 2;
    }

    dialogs::Script boxes;  // every box of the shared routines goes to standard error
    qsizetype shownBoxes = 0;
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(target);
    try {
        conn.Open();
    } catch (const Exception& e) {
        Write(stderr, QStringLiteral("sheetimport: 无法打开数据库 %1: %2\n")
                          .arg(QDir::toNativeSeparators(target), e.Message()));
        return 2;
    }
    SharedConnection = &conn;
    TADOQuery query;
    query.SetConnection(&conn);
    bool all = true;
    for (const QString& file : files) {
        if (!ImportFile(file, defaults, &query)) all = false;
        toolout::ShowBoxes(boxes, shownBoxes, QStringLiteral("sheetimport: "));
    }
    query.Close();
    SharedConnection = nullptr;
    return all ? 0 : 1;
}
