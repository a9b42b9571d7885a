#pragma once
// Reads an Access (Jet 3 / Jet 4) file through libmdb, taking the values from their raw form:
// libmdb's bound columns confuse NULL with empty text and turn characters outside the basic
// plane into "??". Every refusal is a Refusal with a Chinese message.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

namespace mdbread {

class Refusal : public std::runtime_error {
  public:
    explicit Refusal(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

struct Header {
    int version = 0;  // 0 Jet 3; 1 Jet 4; 2 and up ACE
    int pageSize = 0;
    int codePage = 0;
    bool password = false;  // a database password is set
};

// The header page, decrypted. Refuses a file without the signature or shorter than one page.
Header ReadHeader(const QString& path);

// Jet 4 text: UTF-16LE, or after the marker FF FE, runs of one-byte characters and UTF-16 runs
// separated by 0 bytes.
QString DecodeJet4Text(const char* data, int size);

// One value a column holds: null QVariant for NULL; QString; qlonglong; double; QByteArray.
using Row = std::vector<QVariant>;

class JetFile {
  public:
    // Refuses what ReadHeader refuses, a database password, and a file libmdb cannot open.
    explicit JetFile(const QString& path);
    ~JetFile();
    JetFile(const JetFile&) = delete;
    JetFile& operator=(const JetFile&) = delete;

    const Header& FileHeader() const { return header_; }
    QStringList Tables() const;  // the user tables
    bool HasTable(const QString& name) const;
    QStringList Columns(const QString& table);
    // Calls `row` for every row of `table`; refuses when the rows read differ from the count the
    // table records (a truncated or damaged file). Returns the number of rows.
    long ReadTable(const QString& table, const std::function<void(const Row&)>& row);

  private:
    struct Impl;
    Header header_;
    std::unique_ptr<Impl> d_;
};

// Copies the four tables of `source` into a new database `target` made like the program's own.
// Refuses (and leaves no target) when the source cannot serve. Returns the rows copied.
long CopyToSqlite(const QString& source, const QString& target);

}  // namespace mdbread
