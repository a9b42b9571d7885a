// mdbread <source.mdb> <target.sqlite>: copies the four tables of an Access file into a new
// database made like the program's own. Runs as its own process, so that a damaged file that
// makes libmdb crash or loop cannot take the program with it. Exit 0 on success; otherwise a
// Chinese message on stderr (UTF-8, last line) and exit 1.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "jetfile.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/version.h"

namespace {

int Fail(const QString& message) {
    const QByteArray text = message.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    process::CrashWithoutDialogs();
    // What it writes holds personal data: readable by its owner alone.
    files::CreateOwnerOnly();
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
    const QStringList args = app.arguments();
    if (args.size() != 3) return Fail(QStringLiteral("用法：mdbread <源文件.mdb> <目标数据库>"));
    try {
        mdbread::CopyToSqlite(args[1], args[2]);
    } catch (const mdbread::Refusal& e) {
        return Fail(e.Message());
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("读取数据文件失败：%1").arg(QString::fromUtf8(e.what())));
    }
    return 0;
}
