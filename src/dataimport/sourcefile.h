#pragma once
// One file chosen as a merge source, taken as the batch merge and 导入全校 take it: refused when
// it is the target itself, prepared (an Access file read into a temporary copy), opened
// read-only and its registrations listed; then merged so that a failure gives the target back as
// it was before this source.
#include <QString>
#include <functional>

#include "dataimport/importsource.h"
#include "dataimport/merge.h"
#include "platform/ado/ado.h"

class TMergeSourceFile {
  public:
    TMergeSourceFile();
    ~TMergeSourceFile();
    TMergeSourceFile(const TMergeSourceFile&) = delete;
    TMergeSourceFile& operator=(const TMergeSourceFile&) = delete;

    // Opens `chosen` as a source for `target` and lists its registrations (a failing list is
    // reported by RunSQL). Gives why the file cannot serve, in Chinese, or empty text.
    // A sealed copy is opened with a password `password` gives.
    QString Open(const QString& chosen, TADOConnection* target,
                 const TPasswordPrompt& password = {});
    // The source's connection and its registrations (the enrolment view), while open.
    TADOConnection* Connection() { return &conn_; }
    TADOQuery* Rows() { return &rows_; }
    // Closes the source and removes its temporary copy, if any.
    void Close();

  private:
    // Declared in this order so that the rows go before their connection, and the connection
    // before the temporary file it has open.
    TImportSource prepared_;
    TADOConnection conn_;
    TADOQuery rows_;
};

// Asks the user for the password of a sealed copy. With `remembered`, the password typed for a
// copy before is tried first and the one typed now is kept there, in memory only, so that the
// copies of one round sealed alike ask once.
TPasswordPrompt AskSealPassword(QString* remembered = nullptr);

// Merges the opened `source` into `target` (the database SharedConnection has open); a failing
// statement gives the target back as it was before this source. Gives why it was not merged, or
// empty text with what was done in `done`.
QString MergeSourceFile(TMergeSourceFile& source, TADOConnection* target, TMergeCounts& done,
                        const std::function<void(int row)>& progress = {});

// What a merge would do or did, in one line after `head`; `withNumbers` adds the persons whose
// identity number the target already has.
QString MergeCountsLine(const QString& head, const TMergeCounts& counts, bool withNumbers);
