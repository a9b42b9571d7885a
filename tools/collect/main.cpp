// collect TARGET --out DIR [--college NAME]... [--by-class] [--with-registrations]: makes the
// collection copies of the database TARGET, one for each named college (every college when none
// is named), or one for each of their classes; with --seal each sealed with the password on the
// first line of standard input. Prints one line per file. Exits 0 when every copy
// was made, 1 when one was not, 2 on bad usage or a database that cannot be opened.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/schema.h"
#include "platform/ado/ado.h"
#include "platform/files/files.h"
#include "platform/files/sealed.h"
#include "platform/process/process.h"
#include "platform/version.h"
#include "toolout.h"

namespace {

const char16_t kUsage[] =
    u"用法: collect 数据库文件 --out 目录 [--college 学院]... [--by-class] "
    u"[--with-registrations] [--seal]\n"
    u"为每个学院(不给 --college 时为全部学院)生成一个采集数据库, 只含该学院的班级;\n"
    u"--by-class 为每个班级各生成一个; --with-registrations 带上现有的参保登记以便修改;\n"
    u"--seal 用标准输入第一行的密码(至少 8 个字符)把每个文件加密为 .zip。\n"
    u"退出码: 0 全部生成, 1 有未生成的文件, 2 用法错误或数据库无法打开。\n";

// Returns the exit code for bad usage so that main() can end with it directly. An empty reason
// prints the usage text alone.
int Usage(const QString& why) {
    toolout::Write(stderr, (why.isEmpty() ? QString() : QStringLiteral("collect: ") + why + u'\n') +
                               QString::fromUtf16(kUsage));
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // What it writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    const QStringList args = app.arguments().mid(1);
    QString target, out;
    QStringList colleges;
    Collect::CopyRequest request;
    bool seal = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"-h" || arg == u"--help") {
            toolout::Write(stdout, QString::fromUtf16(kUsage));
            return 0;
        }
        if (arg == u"--out" || arg == u"--college") {
            if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 后缺少值").arg(arg));
            if (arg == u"--out")
                out = args.at(++i);
            else
                colleges << args.at(++i);
        } else if (arg == u"--by-class") {
            request.byClass = true;
        } else if (arg == u"--with-registrations") {
            request.withRegistrations = true;
        } else if (arg == u"--seal") {
            seal = true;
        } else if (arg.startsWith(u'-')) {
            return Usage(QStringLiteral("未知选项 %1").arg(arg));
        } else if (target.isEmpty()) {
            target = arg;
        } else {
            return Usage(QStringLiteral("多余的参数 %1").arg(arg));
        }
    }
    if (target.isEmpty() || out.isEmpty()) return Usage(QString());
    if (seal) {
        request.password =
            process::ReadSecretLine(QStringLiteral("加密用的密码（至少 8 个字符）："));
        const QString problem = sealed::PasswordProblem(request.password, request.password);
        if (!problem.isEmpty())
            return Usage(QStringLiteral("标准输入的第一行应为加密的密码：") + problem);
    }
    try {
        files::MakeOwnerOnlyPath(out);
    } catch (const Exception& e) {
        toolout::Write(stderr, QStringLiteral("collect: %1\n").arg(e.Message()));
        return 2;
    }

    TADOConnection conn;
    conn.ConnectionString = TADOConnection::ConnectionStringFor(target);
    try {
        conn.Open();
    } catch (const Exception& e) {
        toolout::Write(stderr, QStringLiteral("collect: 无法打开数据库 %1: %2\n")
                                   .arg(QDir::toNativeSeparators(target), e.Message()));
        return 2;
    }
    // The copies name the database they came from: a file made before gets its identity now.
    Schema::Upgrade(&conn);

    QStringList codes;
    try {
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL.Add(QStringLiteral("Select ID,Name From Code_XiS Order By ID"));
        q.Open();
        for (const QString& name : colleges) {
            QString code;
            for (int r = 0; r < q.RecordCount() && code.isEmpty(); ++r)
                if (q.Value(r, 1).compare(name, Qt::CaseInsensitive) == 0) code = q.Value(r, 0);
            if (code.isEmpty()) return Usage(QStringLiteral("没有名为 %1 的学院").arg(name));
            codes << code;
        }
        if (colleges.isEmpty())
            for (int r = 0; r < q.RecordCount(); ++r) codes << q.Value(r, 0);
    } catch (const Exception& e) {
        toolout::Write(stderr, QStringLiteral("collect: 读取学院失败: %1\n").arg(e.Message()));
        return 2;
    }

    request.folder = out;
    bool all = true;
    for (const QString& code : codes) {
        request.collegeCode = code;
        QList<Collect::CopyMade> made;
        try {
            made = Collect::MakeCopies(&conn, request);
        } catch (const Exception& e) {
            toolout::Write(stdout, QStringLiteral("学院 %1: 未生成: %2\n").arg(code, e.Message()));
            all = false;
            continue;
        }
        for (const Collect::CopyMade& m : made) {
            const QString shown = QDir::toNativeSeparators(m.path);
            if (m.error.isEmpty()) {
                toolout::Write(stdout, QStringLiteral("%1: %2 个班级, %3 人\n")
                                           .arg(shown)
                                           .arg(m.classes)
                                           .arg(m.registrations));
            } else {
                toolout::Write(stdout, QStringLiteral("%1: 未生成: %2\n").arg(shown, m.error));
                all = false;
            }
        }
    }
    return all ? 0 : 1;
}
