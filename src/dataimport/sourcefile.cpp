/*
 * Opens one chosen file as a merge source, merges its rows into the target and words the outcome.
 * Open has to return empty text before the rows are passed to MergeSourceFile, which likewise
 * answers with empty text on success and a reason otherwise. The object holds a single source at a
 * time, and opening another first lets go of the previous one.
 */
#include "dataimport/sourcefile.h"

#include <QDir>
#include <memory>

#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/sourcecheck.h"
#include "platform/dialogs/dialogs.h"

TMergeSourceFile::TMergeSourceFile() { rows_.SetConnection(&conn_); }

TMergeSourceFile::~TMergeSourceFile() { Close(); }

void TMergeSourceFile::Close() {
    // In order of dependence: the query reads through the connection, and the connection has open
    // the file that prepared_ supplied.
    rows_.Close();
    conn_.Close();
    prepared_.Release();
}

QString TMergeSourceFile::Open(const QString& chosen, TADOConnection* target,
                               const TPasswordPrompt& password) {
    Close();
    // Merged into itself, the database would gain every registration entered directly again.
    if (IsOwnDatabase(chosen, target)) return OwnDatabaseReason();
    try {
        conn_.ConnectionString =
            TADOConnection::UntrustedConnectionStringFor(prepared_.Prepare(chosen, password));
        conn_.Open();
        // Has to precede the enrolment list below, which would already read through a view or a
        // computed column.
        const QString unsafe = SchemaRefusal(&conn_);
        if (!unsafe.isEmpty()) {
            Close();
            return unsafe;
        }
    } catch (const Exception& e) {
        return OpenFailureReason(chosen, e, &conn_);
    }
    if (!RunSQL(&rows_, Sql::ImportSourceList())) return ListFailureReason(&conn_);
    return QString();
}

// The returned prompt keeps the pointer, so `remembered` must outlive it; null means nothing is
// remembered.
TPasswordPrompt AskSealPassword(QString* remembered) {
    struct Asked {
        bool remembered = false;  // the remembered password was given
        bool typed = false;       // the user typed one for this copy
    };
    // Shared, so that copies of the returned function agree on what has been tried.
    auto asked = std::make_shared<Asked>();
    return [remembered, asked](const QString& path, bool wrongBefore) -> QString {
        // The remembered password is offered once. If it fails, the second call asks with the
        // first-time wording, since the user has typed nothing yet; only a third call says the
        // password was wrong.
        if (remembered && !remembered->isEmpty() && !asked->remembered) {
            asked->remembered = true;
            return *remembered;
        }
        const QString name = QDir::toNativeSeparators(path);
        const dialogs::PasswordChoice c = dialogs::AskPassword(
            wrongBefore && asked->typed
                ? QStringLiteral("密码不正确。请重新输入加密文件 %1 的密码：").arg(name)
                : QStringLiteral("%1 是加密的数据文件，请输入它的密码：").arg(name),
            false);
        if (!c.accepted) return QString();
        asked->typed = true;
        if (remembered) *remembered = c.password;
        // Null is the answer for a cancelled dialog, so an accepted null password is made non-null
        // to stay distinct.
        return c.password.isNull() ? QStringLiteral("") : c.password;
    };
}

QString MergeSourceFile(TMergeSourceFile& source, TADOConnection* target, TMergeCounts& done,
                        const std::function<void(int row)>& progress) {
    TADOQuery query;
    query.SetConnection(target);
    TMergeResult result;
    try {
        // The closing message says nothing of this file was imported, which holds only with
        // KeepOnFailure off.
        result = MergeRegistrations(source.Rows(), &query, progress, {.KeepOnFailure = false});
    } catch (const Exception& e) {
        return e.Message();
    }
    switch (result.End) {
        case TMergeEnd::Completed:
            // `done` is written on completion only; after any other end it keeps the caller's
            // values.
            done = result.Done;
            return QString();
        case TMergeEnd::Refused:
            return result.Refusal;
        case TMergeEnd::Stopped:
            break;
    }
    return QStringLiteral("导入时数据库出错，此文件的数据均未导入");
}

QString MergeCountsLine(const QString& head, const TMergeCounts& c, bool withNumbers) {
    // arg() binds to the literal before the +, so a "%1" inside `head` is left alone.
    QString line = head + QStringLiteral("新增 %1 人，更新 %2 人，未变 %3 人，新建班级 %4 个")
                              .arg(c.Added)
                              .arg(c.Updated)
                              .arg(c.Unchanged)
                              .arg(c.ClassesCreated);
    // Meant for preview counts, as a merge does not fill KnownIdNumbers.
    if (withNumbers)
        line += QStringLiteral("；其中 %1 人的身份证号本库已有登记（可能重复参保）")
                    .arg(c.KnownIdNumbers);
    if (c.DeletedInCopy > 0)
        line += QStringLiteral("；副本中已删除 %1 人，未删除").arg(c.DeletedInCopy);
    return line;
}
