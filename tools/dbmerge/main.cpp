// dbmerge TARGET SOURCE...: merges the registrations of several copies of the database into
// TARGET one after another, with the import's merge (the same matching, refusals and pre-check).
// The target is copied into its backup folder first, so the menu's undo takes the whole batch
// back. With --server INI [--user NAME] the target is the database on the server that INI names
// (as Data/server.ini does); the password is typed at the terminal or is the first line of standard
// input, else the client library's PGPASSWORD or password file, never an argument; the server
// records the batch for the undo instead. Prints one line per source: its counts, or that it was
// not merged and why; a source not merged leaves the target as it was before it. Exits 0 when every
// source was merged, 1 when one was not, 2 on bad usage or a target that cannot be opened.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/schema.h"
#include "dataimport/sourcefile.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/version.h"
#include "toolout.h"
#include "toolserver.h"

namespace {

const char16_t kUsage[] =
    u"用法: dbmerge 目标数据库 源数据库...\n"
    u"      dbmerge --server server.ini [--user 用户名] 源数据库...\n"
    u"      (目标为服务器上的数据库; 密码依次取自终端输入或标准输入的第一行、\n"
    u"       环境变量 PGPASSWORD、密码文件 PGPASSFILE)\n"
    u"源为加密的数据文件(*.mdb.zip)时, 其密码从标准输入读取(目标为服务器时为下一行)。\n"
    u"把各源数据库(本程序的数据库副本或 Access 文件)中的参保登记依次导入目标数据库,\n"
    u"匹配与检查同\"数据导入\"; 导入前先备份目标数据库, 可用\"撤销上次导入\"撤回。\n"
    u"每个源输出一行新增、更新、未变的人数和新建的班级数, 或未导入的原因。\n"
    u"退出码: 0 全部导入, 1 有未导入的源, 2 用法错误或目标数据库无法打开。\n";

using toolout::Write;

// The password of the sealed sources: the next line of standard input, read when the first one
// is met; one that does not open a copy refuses it.
QString SealPassword(const QString&, bool wrongBefore) {
    static const QString line = process::ReadSecretLine(QStringLiteral("加密数据文件的密码："));
    return wrongBefore ? QString() : line;
}

// Merges one source into the target; the reason it was not merged, or empty text.
QString MergeSource(const QString& chosen, TADOConnection* target, TMergeCounts& done) {
    TMergeSourceFile source;
    const QString refused = source.Open(chosen, target, SealPassword);
    if (!refused.isEmpty()) return refused;
    return MergeSourceFile(source, target, done);
}

}  // namespace

int main(int argc, char* argv[]) {
    // What it writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    QStringList args;
    QString ini, user;
    const QStringList given = app.arguments().mid(1);
    for (int i = 0; i < given.size(); ++i) {
        const QString& arg = given[i];
        if (arg == u"-h" || arg == u"--help") {
            Write(stdout, QString::fromUtf16(kUsage));
            return 0;
        }
        if ((arg == u"--server" || arg == u"--user") && i + 1 < given.size()) {
            (arg == u"--server" ? ini : user) = given[++i];
            continue;
        }
        if (arg.startsWith(u'-')) {
            Write(stderr,
                  QStringLiteral("dbmerge: 未知选项 %1\n").arg(arg) + QString::fromUtf16(kUsage));
            return 2;
        }
        args << arg;
    }
    // The target is the first argument, or the server.
    if (args.size() < (ini.isEmpty() ? 2 : 1) || (ini.isEmpty() && !user.isEmpty())) {
        Write(stderr, QString::fromUtf16(kUsage));
        return 2;
    }

    dialogs::Script boxes;  // every box of the shared routines goes to standard error
    qsizetype shownBoxes = 0;
    TADOConnection conn;
    QString targetName;
    if (ini.isEmpty()) {
        targetName = QDir::toNativeSeparators(args.takeFirst());
        conn.ConnectionString = TADOConnection::ConnectionStringFor(targetName);
    } else {
        QString error;
        if (!toolserver::Prepare(ini, user, &conn, &targetName, &error)) {
            Write(stderr, QStringLiteral("dbmerge: %1\n").arg(error));
            return 2;
        }
    }
    try {
        conn.Open();
    } catch (const Exception& e) {
        Write(stderr,
              QStringLiteral("dbmerge: 无法打开目标数据库 %1: %2\n").arg(targetName, e.Message()));
        return 2;
    }
    toolserver::WarnPlainText(conn, QStringLiteral("dbmerge: "));
    // A database made before gets what this program adds, as the program does on opening it.
    const Schema::Outcome schema = Schema::Upgrade(&conn);
    if (!schema.error.isEmpty())
        Write(stderr,
              QStringLiteral("dbmerge: 数据库 %1 未能更新为本程序的格式，以下功能暂不能使用："
                             "%2。原因：%3\n")
                  .arg(targetName, schema.waiting.join(QStringLiteral("、")), schema.error));
    SharedConnection = &conn;
    TMergeBackup backup;
    try {
        backup = BackupBeforeMerge(&conn);
    } catch (const Exception& e) {
        Write(stderr, QStringLiteral("dbmerge: %1\n未导入任何数据。\n").arg(e.Message()));
        SharedConnection = nullptr;
        return 1;
    }
    bool all = true;
    bool any = false;
    for (const QString& source : std::as_const(args)) {
        TMergeCounts done;
        const QString reason = MergeSource(source, &conn, done);
        toolout::ShowBoxes(boxes, shownBoxes, QStringLiteral("dbmerge: "));
        const QString shown = QDir::toNativeSeparators(source);
        if (reason.isEmpty()) {
            any = any || done.Added + done.Updated + done.ClassesCreated > 0;
            QString line = QStringLiteral("%1: 新增 %2 人, 更新 %3 人, 未变 %4 人, 新建班级 %5 个")
                               .arg(shown)
                               .arg(done.Added)
                               .arg(done.Updated)
                               .arg(done.Unchanged)
                               .arg(done.ClassesCreated);
            if (done.DeletedInCopy > 0)
                line += QStringLiteral(", 副本中已删除 %1 人，未删除").arg(done.DeletedInCopy);
            Write(stdout, line + u'\n');
        } else {
            all = false;
            Write(stdout, QStringLiteral("%1: 未导入: %2\n")
                              .arg(shown, QString(reason).replace(u'\r', QStringLiteral(" "))));
        }
    }
    MergeBackupDone(&conn, backup, any);
    SharedConnection = nullptr;
    return all ? 0 : 1;
}
