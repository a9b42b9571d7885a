// dbmerge TARGET SOURCE...: merges the registrations of several copies of the database into
// TARGET one after another, with the import's merge (the same matching, refusals and pre-check).
// The target is copied into its backup folder first, so the menu's undo takes the whole batch
// back. Prints one line per source: its counts, or that it was not merged and why; a source not
// merged leaves the target as it was before it. Exits 0 when every source was merged, 1 when one
// was not, 2 on bad usage or a target that cannot be opened.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

#include "backup/backup.h"
#include "data/funpub.h"
#include "dataimport/sourcefile.h"
#include "platform/dialogs/dialogs.h"
#include "toolout.h"

namespace {

const char16_t kUsage[] =
    u"用法: dbmerge 目标数据库 源数据库...\n"
    u"把各源数据库(本程序的数据库副本或 Access 文件)中的参保登记依次导入目标数据库,\n"
    u"匹配与检查同\"数据导入\"; 导入前先备份目标数据库, 可用\"撤销上次导入\"撤回。\n"
    u"每个源输出一行新增、更新的人数和新建的班级数, 或未导入的原因。\n"
    u"退出码: 0 全部导入, 1 有未导入的源, 2 用法错误或目标数据库无法打开。\n";

using toolout::Write;

// Merges one source into the target; the reason it was not merged, or empty text.
QString MergeSource(const QString& chosen, TADOConnection* target, TMergeCounts& done) {
    TMergeSourceFile source;
    const QString refused = source.Open(chosen, target);
    if (!refused.isEmpty()) return refused;
    return MergeSourceFile(source, target, done);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    for (const QString& arg : args) {
        if (arg == u"-h" || arg == u"--help") {
            Write(stdout, QString::fromUtf16(kUsage));
            return 0;
        }
        if (arg.startsWith(u'-')) {
            Write(stderr,
                  QStringLiteral("dbmerge: 未知选项 %1\n").arg(arg) + QString::fromUtf16(kUsage));
            return 2;
        }
    }
    if (args.size() < 2) {
        Write(stderr, QString::fromUtf16(kUsage));
        return 2;
    }

    dialogs::Script boxes;  // every box of the shared routines goes to standard error
    qsizetype shownBoxes = 0;
    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(args.first());
    try {
        conn.Open();
    } catch (const Exception& e) {
        Write(stderr, QStringLiteral("dbmerge: 无法打开目标数据库 %1: %2\n")
                          .arg(QDir::toNativeSeparators(args.first()), e.Message()));
        return 2;
    }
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
    for (const QString& source : args.mid(1)) {
        TMergeCounts done;
        const QString reason = MergeSource(source, &conn, done);
        toolout::ShowBoxes(boxes, shownBoxes, QStringLiteral("dbmerge: "));
        const QString shown = QDir::toNativeSeparators(source);
        if (reason.isEmpty()) {
            any = any || done.Added + done.Updated + done.ClassesCreated > 0;
            QString line = QStringLiteral("%1: 新增 %2 人, 更新 %3 人, 新建班级 %4 个")
                               .arg(shown)
                               .arg(done.Added)
                               .arg(done.Updated)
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
