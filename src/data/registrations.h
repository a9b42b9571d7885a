#pragma once
// The rules for writing registrations that more than one place follows: the checks a
// registration must pass, the class it goes into, found by its college and name or added there,
// and the key of a new registration.
// The registration window, the merge and every later writer use these, so a rule changed here
// holds for all of them.
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

#include "platform/ado/ado.h"
#include "platform/ado/command.h"

namespace Registrations {

// A code passed as a statement value: the integer, or the decimal number, its text stands for;
// other text goes as it is and the engine compares it as it would.
QVariant CodeValue(const QString& code);

// `text` with the Latin capitals A-Z made small and every other character as it is: how the
// names of colleges and classes compare (the NOCASE collation of their columns).
QString FoldLatinCase(const QString& text);

// Which class a college code and a class name stand for, for telling classes apart in memory
// as the class statements tell them apart: the college by its number, the name as the lookup
// compares it. Every cache of classes by college and name keys on this, so that a change of how
// names compare is made here and in the statements only.
QString ClassIdentity(const QString& collegeCode, const QString& className);

// The key of the class named `className` in the college `collegeCode` into `key`, empty when the
// college has none of that name. False after a reported failure.
bool FindClass(TADOQuery* query, const QString& collegeCode, const QString& className,
               QString& key);
// The same lookup for a loop over many classes that has no query to report through: on `check`,
// prepared once on Sql::ClassCheckInCollege. Raises EOleException where the other reports.
QString FindClass(TADOCommand& check, const QString& collegeCode, const QString& className);

// The key of the class named `className` in the college `collegeCode`, adding the class there
// when the college has none of that name (`added` then says so). Runs its statements through
// `query` on the target connection; empty text after a reported failure. On a server the lookup
// and the insert run under the writers' lock, so two clerks do not add the same class twice.
QString FindOrAddClass(TADOQuery* query, const QString& collegeCode, const QString& className,
                       bool* added = nullptr);

// The key for a new registration: seven digits, one above the largest on the file; from the
// server's sequence on a server, so that two clerks saving at once never take the same key (a
// key a failed save took is not given again). Empty text after a message. Read on `connection`
// (SharedConnection when null).
QString NextRegistrationKey(TADOConnection* connection = nullptr);

// On a server, takes the writers' lock for the rest of `query`'s transaction: a merge or a list
// then works on a table no other merge or list changes meanwhile. False after a reported failure.
bool LockWriters(TADOQuery* query);

// The keys of the new registrations of one write transaction. On the file the first as the
// numbering gives it, each next one above the one before, as the transaction holds the only
// writer. On a server the first key taken takes the writers' lock for the rest of the
// transaction, and the keys come from the server's sequence. Empty text, or false, after the
// numbering's message.
class TKeySequence {
  public:
    // Read on `connection` (SharedConnection when null), the transaction's.
    QString Next(TADOConnection* connection = nullptr);
    // Takes the keys of the next `count` calls of Next at once: one round trip on a server.
    bool Reserve(int count, TADOConnection* connection = nullptr);

  private:
    bool Take(TADOConnection* conn, int count);

    qlonglong next_ = -1;
    int width_ = 0;
    QList<qlonglong> reserved_;  // server: keys taken, not yet given
    bool locked_ = false;
};

// Adds a registration under a new key: `insert` takes the key as its first value, then `values`.
// Gives the key, or empty text after a reported failure (nothing is inserted without a key).
QString InsertRegistration(TADOQuery* query, const QString& insert, const QVariantList& values);

// Begins or commits the transaction of `query`'s connection, a failure reported as a failing
// statement is. A commit refused rolls back; a transaction the engine has rolled back itself
// leaves nothing to commit. False after a reported failure.
bool TransactionStep(TADOQuery* query, bool begin);

// On a server, the record of the merge (its number, 0 for none, -1 for one still to be made)
// that the transactions begun on `conn` by TransactionStep write for: each of them names it, so
// that the server notes every row they add or change for the merge's undo; the first makes it.
// Kept with the connection until set again.
void SetMergeRecord(TADOConnection* conn, qlonglong record);
qlonglong MergeRecord(TADOConnection* conn);

// The fields of a registration, in the order in which they are checked.
enum class EntryField { College, Class, District, Category, Status, Name, IdNumber, Tel, Address };

// Why a field is refused.
enum class EntryFault {
    None,           // every check passed
    Missing,        // nothing chosen or typed
    Unknown,        // a choice whose name is not among the known ones: it has no code
    Blank,          // the name holds a blank (code 32)
    NumberRounded,  // the identity number was read from a number that kept only 15 digits
    NumberInvalid,  // the identity number's own check failed: `Detail` is its message
    NotANumber,     // a position read as a number holds something else: `Detail` is the
                    // conversion's message
};

// Which field a registration fails on and why; `Field` means nothing when it passes.
struct EntryVerdict {
    EntryField Field = EntryField::College;
    EntryFault Fault = EntryFault::None;
    QString Detail;
    bool Passed() const { return Fault == EntryFault::None; }
};

// A registration as it stands before it is saved, as plain values, trimmed. A choice is its name
// (empty when nothing is chosen) and its code (empty when the name is not known); the class has
// no code, as a class its college lacks is added there. The identity number is as it is stored
// (upper case).
struct EntryValues {
    QString College, CollegeCode;
    QString ClassName;
    QString District, DistrictCode;
    QString Category, CategoryCode;
    QString Status, StatusCode;
    QString Name, IdNumber, Tel, Address;
    bool IdNumberRounded = false;  // read from a spreadsheet's number cell that lost digits
};

// The first check `entry` fails, in the order of the fields: every choice made and known, a
// name without blanks, a valid identity number, a telephone and an address. Every writer of
// registrations checks by this, and words the verdict as its user reads it.
EntryVerdict CheckEntry(const EntryValues& entry);

// The identity number's checks alone (empty, rounded, invalid), for a list that finds
// registrations by their number.
EntryVerdict CheckIdNumber(const QString& number, bool rounded = false);

// One registration as the registration window saves it.
struct Registration {
    QString CollegeCode, ClassName;
    QString District, Category, Status, Name, Number, Tel, Address;
};

enum class SaveEnd {
    Saved,
    Failed,    // a statement failed and has been reported
    Vanished,  // the registration to modify no longer exists
    Changed,   // it was changed by someone else since it was loaded; nothing was written
};

// A registration as it was loaded: its key and the row version it had then.
struct Loaded {
    QString Key;
    QString Version;
};

struct SaveResult {
    SaveEnd End = SaveEnd::Failed;
    QString ClassKey;         // the class it was saved in
    bool ClassAdded = false;  // that class was added by this save
    QString Key;              // the registration written
    // Changed: the registration as it is stored now, by column (those of the list when it is
    // listed, else its own).
    QHash<QString, QString> Stored;
};

// Saves `r`: finds its class in its college or adds it there, then changes the registration
// `modifyKey`, or adds one under a new key when there is none. One transaction: after a
// failure, a vanished registration or a crash, nothing of the save is in the database, the class
// included.
SaveResult SaveRegistration(TADOQuery* query, const Registration& r,
                            const std::optional<Loaded>& modify);

// Deletes the registration `loaded` while it is as it was loaded: Saved when it was deleted.
SaveResult DeleteRegistration(TADOQuery* query, const Loaded& loaded);

}  // namespace Registrations
