#pragma once
// Turns the file the user chose as an import source into a SQLite database that the import
// opens read-only: the file itself when it is one of ours; for an Access (Jet) file, a
// temporary copy made by a separate reader program, so that a damaged file cannot hang or
// crash the program; for a sealed copy (an encrypted zip), the copy it holds, unsealed with the
// password asked for into a private temporary folder. Told apart by the file's signature, not
// its name.
#include <QString>
#include <functional>

// Gives the password of the sealed copy `path`; `wrongBefore` says that the one given before
// did not open it. Null text: none is given (the user cancelled).
using TPasswordPrompt = std::function<QString(const QString& path, bool wrongBefore)>;

class TImportSource {
  public:
    TImportSource() = default;
    ~TImportSource();
    TImportSource(const TImportSource&) = delete;
    TImportSource& operator=(const TImportSource&) = delete;

    enum class Kind { Unknown, Sqlite, Jet, Sealed };
    static Kind KindOf(const QString& path);

    // The path of the database to open for `chosen`. Removes the previous temporary copy.
    // Raises Exception (Chinese message) when the file cannot serve as a source, or when it is
    // sealed and `password` gives none that opens it.
    QString Prepare(const QString& chosen, const TPasswordPrompt& password = {});
    // Removes the temporary copy, if any.
    void Release();
    // Removes the copies that runs killed before they could remove them (at start-up). Gives how
    // many folders were removed.
    static int RemoveLeftovers();

  private:
    QString Unseal(const QString& chosen, const TPasswordPrompt& password);

    QString temp_;
};
