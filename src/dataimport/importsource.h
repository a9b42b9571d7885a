#pragma once
// Turns the file the user chose as an import source into a SQLite database that the import
// opens read-only: the file itself when it is one of ours; for an Access (Jet) file, a
// temporary copy made by a separate reader program, so that a damaged file cannot hang or
// crash the program. Told apart by the file's signature, not its name.
#include <QString>

class TImportSource {
  public:
    TImportSource() = default;
    ~TImportSource();
    TImportSource(const TImportSource&) = delete;
    TImportSource& operator=(const TImportSource&) = delete;

    enum class Kind { Unknown, Sqlite, Jet };
    static Kind KindOf(const QString& path);

    // The path of the database to open for `chosen`. Removes the previous temporary copy.
    // Raises Exception (Chinese message) when the file cannot serve as a source.
    QString Prepare(const QString& chosen);
    // Removes the temporary copy, if any.
    void Release();
    // Removes the copies that runs killed before they could remove them (at start-up). Gives how
    // many folders were removed.
    static int RemoveLeftovers();

  private:
    QString temp_;
};
