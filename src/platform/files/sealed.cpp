/*
 * Packs one file into a zip archive with a single AES-256 entry and unpacks it again. Seal builds
 * the archive under a ".part" name and moves it into place when it is complete, so `zipPath` does
 * not show a half-written archive. Unseal checks the archive's shape first, then streams the entry
 * into a new file, which it deletes if anything fails on the way. Both load libzip through
 * RequireLibrary before they call it, and both report failure as Exception, with EWrongPassword
 * where the password may be the cause.
 */
#include "platform/files/sealed.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/dynlib/dynlib.h"
#include "platform/files/files.h"

namespace sealed {

namespace {

// Deflate's quickest level: a database's pages shrink nearly as much, several times faster.
constexpr zip_uint32_t kLevel = 1;
// A copy of the database is far smaller; an entry beyond this is no copy of ours.
constexpr zip_uint64_t kMaxEntry = zip_uint64_t(4) << 30;

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// libzip takes file names in UTF-8 on Windows, in the locale's encoding elsewhere.
QByteArray ZipName(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

void RequireLibrary() {
    QString why;
    if (!dynlib::LibZip().Open(&why)) throw Exception(why);
}

QString ZipError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied into a QString before zip_error_fini, which may release the text.
    const QString s = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return s;
}

}  // namespace

// Returns an empty string when the password will do, otherwise the message to show. The length is
// tested first, so a short password is reported even if the repetition differs as well.
QString PasswordProblem(const QString& password, const QString& repeated) {
    if (password.size() < kMinPassword)
        return QStringLiteral("密码至少要有 %1 个字符！").arg(kMinPassword);
    if (password != repeated) return QStringLiteral("两次输入的密码不一致！");
    return QString();
}

QString SealedName(const QString& plain) { return plain + QStringLiteral(".zip"); }

bool IsSealed(const QString& path) {
    // Looks only at the signature of a zip's first entry, so an unencrypted zip passes here and is
    // turned away by Unseal. A file shorter than four bytes compares unequal.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4);
}

void Seal(const QString& plain, const QString& zipPath, const QString& password) {
    auto fail = [&](const QString& why) {
        throw Exception(QStringLiteral("无法写入加密文件 %1：%2").arg(Native(zipPath), why));
    };
    RequireLibrary();
    // Has to be asked here, because ReplaceFile at the end would overwrite an existing file.
    if (QFileInfo::exists(zipPath)) fail(QStringLiteral("文件已经存在，未覆盖"));
    const QString part = zipPath + QStringLiteral(".part");
    // Clears what an interrupted run left behind, which ZIP_EXCL would refuse.
    QFile::remove(part);
    int code = 0;
    zip_t* zip = zip_open(ZipName(part).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!zip) fail(ZipError(code));
    QString why;
    // Start 0 and length 0 mean the whole file. libzip reads it only in zip_close, so `plain` must
    // stay in place until then.
    zip_source_t* source = zip_source_file(zip, ZipName(plain).constData(), 0, 0);
    const QByteArray entry = QFileInfo(plain).fileName().toUtf8();
    const QByteArray secret = password.toUtf8();
    const zip_int64_t index =
        source ? zip_file_add(zip, entry.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // The archive owns the source only once zip_file_add has succeeded; until then it must be
        // freed here.
        if (source) zip_source_free(source);
        why = QString::fromUtf8(zip_strerror(zip));
    } else if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, kLevel) != 0 ||
               zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256,
                                       secret.constData()) != 0) {
        why = QString::fromUtf8(zip_strerror(zip));
    }
    // Compression, encryption and writing happen in this call. Success releases `zip`; after a
    // failure it is still there for the message and for zip_discard below.
    if (why.isEmpty() && zip_close(zip) != 0) why = QString::fromUtf8(zip_strerror(zip));
    if (!why.isEmpty()) {
        zip_discard(zip);
        QFile::remove(part);
        fail(why);
    }
    // Restricted and flushed while still under the temporary name, so the final name appears with
    // its rights set and its content on the disk.
    try {
        files::MakeOwnerOnly(part);
        files::FlushFile(part);
        files::ReplaceFile(part, zipPath);
    } catch (const Exception& e) {
        QFile::remove(part);
        fail(e.Message());
    }
}

void Unseal(const QString& zipPath, const QString& target, const QString& password) {
    auto fail = [&](const QString& why) {
        throw Exception(QStringLiteral("无法打开加密文件 %1：%2").arg(Native(zipPath), why));
    };
    RequireLibrary();
    int code = 0;
    zip_t* zip = zip_open(ZipName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) fail(ZipError(code));
    // Ends the archive on each way out, exceptions included. Discarding suits an archive that was
    // only read.
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{zip};
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in `valid` which fields it has filled, so each bit is tested before its field
    // is used.
    if (zip_get_num_entries(zip, 0) != 1 || zip_stat_index(zip, 0, 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method != ZIP_EM_AES_256 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntry)
        fail(QStringLiteral("不是本程序加密的数据文件"));
    const QByteArray secret = password.toUtf8();
    zip_file_t* in = zip_fopen_index_encrypted(zip, 0, 0, secret.constData());
    if (!in) {
        if (zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_WRONGPASSWD)
            throw EWrongPassword(
                QStringLiteral("密码不正确，不能打开加密文件 %1。").arg(Native(zipPath)));
        fail(QString::fromUtf8(zip_strerror(zip)));
    }
    QFile out(target);
    // NewOnly refuses an existing file, so the removal further down can only hit a file made here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        zip_fclose(in);
        fail(out.errorString());
    }
    QString why;
    bool wrong = false;
    // Caught rather than passed on, since `in` must still be closed and the target removed. A
    // filled `why` skips the loop.
    try {
        files::MakeOwnerOnly(target);
    } catch (const Exception& e) {
        why = e.Message();
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    zip_uint64_t total = 0;
    // A stored checksum of 0 for an entry that has content is taken as no checksum.
    const bool lacksChecksum = (st.valid & ZIP_STAT_CRC) && st.crc == 0 && st.size > 0;
    while (why.isEmpty()) {
        const zip_int64_t n = zip_fread(in, chunk.data(), zip_uint64_t(chunk.size()));
        if (n < 0) {
            const int e = zip_error_code_zip(zip_file_get_error(in));
            // An archive in the AES format's second version (7-Zip's) stores no checksum, which
            // libzip 1.7 compares all the same once the whole entry has been read.
            if (e == ZIP_ER_CRC && total == st.size && lacksChecksum) break;
            // Read past the first check of the password, a wrong one gives what no deflate
            // stream or checksum accepts.
            wrong = e == ZIP_ER_WRONGPASSWD || e == ZIP_ER_CRC || e == ZIP_ER_COMPRESSED_DATA;
            why = QString::fromUtf8(zip_file_strerror(in));
            break;
        }
        if (n == 0) break;
        total += zip_uint64_t(n);
        // Tested before the write, so no more than the declared size reaches the disk.
        if (total > st.size) {
            why = QStringLiteral("文件已损坏");
            break;
        }
        if (out.write(chunk.constData(), n) != n) why = out.errorString();
    }
    zip_fclose(in);
    // The opposite case: the entry ended before its declared size.
    if (why.isEmpty() && total != st.size) why = QStringLiteral("文件已损坏");
    if (why.isEmpty() && !out.flush()) why = out.errorString();
    out.close();
    if (why.isEmpty()) return;
    // Comes after close, as Windows does not delete a file that is held open this way.
    QFile::remove(target);
    if (wrong)
        throw EWrongPassword(
            QStringLiteral("密码不正确或文件已损坏，不能打开加密文件 %1。").arg(Native(zipPath)));
    fail(why);
}

}  // namespace sealed
