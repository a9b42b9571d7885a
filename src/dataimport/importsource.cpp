#include "dataimport/importsource.h"

#include <QFile>

#include "platform/exception.h"

TImportSource::~TImportSource() { Release(); }

TImportSource::Kind TImportSource::KindOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Kind::Unknown;
    const QByteArray head = f.read(32);
    if (head.startsWith(QByteArray("SQLite format 3\0", 16))) return Kind::Sqlite;
    if (head.size() >= 19 && (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB"))
        return Kind::Jet;
    return Kind::Unknown;
}

QString TImportSource::Prepare(const QString& chosen) {
    Release();
    switch (KindOf(chosen)) {
        case Kind::Sqlite: return chosen;
        case Kind::Jet:  // read by the separate reader program
        case Kind::Unknown: break;
    }
    throw Exception(QStringLiteral("文件不是可以导入的数据库"));
}

void TImportSource::Release() {
    if (!temp_.isEmpty()) QFile::remove(temp_);
    temp_.clear();
}
