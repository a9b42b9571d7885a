#pragma once
// Every modal box of the program goes through here, so that a test can answer it.
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QWidget;

namespace dialogs {

enum class Icon { Warning, Question, Information, Error };
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel, Closed };

// A modal message box over the application's active window.
Answer MessageBox(const QString& text, const QString& caption, Icon icon, Buttons buttons);

// A modal box whose buttons have the captions `buttons`, in that order; gives the index of the
// one pressed, -1 when the box was closed otherwise.
int Choose(const QString& text, const QString& caption, Icon icon, const QStringList& buttons);

// Opens the local file `path` (an HTML page) in the system's browser. False when the system
// could not start one.
bool OpenInBrowser(const QString& path);

// The application's standard error box, for errors that no handler caught.
void ErrorBox(const QString& text);
// The caption of the standard error box: the program's title (the application name until set).
void SetApplicationTitle(const QString& title);

struct FileChoice {
    bool accepted = false;
    QString fileName;       // full path
    int filterIndex = 1;    // 1-based
    QStringList fileNames;  // OpenFiles: every file chosen (fileName is the first)
};

// `filter` is "description|mask|description|mask..."; an entry without a mask uses its
// description as the mask.
FileChoice OpenFile(const QString& filter, int filterIndex, const QString& fileName);
FileChoice SaveFile(const QString& filter, int filterIndex, const QString& fileName);
// Several existing files at once.
FileChoice OpenFiles(const QString& filter);
// An existing folder; `caption` is the dialog's title, `folder` where it starts.
FileChoice ChooseFolder(const QString& caption, const QString& folder);

struct PasswordChoice {
    bool accepted = false;
    QString password;
    QString repeated;  // the second entry when asked twice
};

// A password typed without being shown, once or (for a new one) twice; `text` says what for.
PasswordChoice AskPassword(const QString& text, bool twice);

// Answers queued by a test. While a script is installed no box is shown: each box takes the
// next expectation, and a box that does not match it (or comes when none is left) is reported
// through `onUnexpected` and answered with Closed / cancel.
class Script {
  public:
    struct Expectation {
        enum Kind { Message, Error, Open, Save, Folder, Password, Choice, Browser } kind = Message;
        QString text;  // message text expected (Message, Error); empty matches any
        Answer answer = Answer::Ok;
        bool iconChecked = false;
        Icon icon = Icon::Warning;
        FileChoice choice;  // for Open/Save
        PasswordChoice password;
        QString button;  // for Choice: the caption pressed
    };

    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    static Script* Active();

    Script& ExpectMessage(const QString& text, Answer answer = Answer::Ok);
    Script& ExpectMessage(const QString& text, Icon icon, Answer answer);
    Script& ExpectError(const QString& text = QString());
    Script& ExpectOpen(const QString& path);                   // empty path: the user cancels
    Script& ExpectSave(const QString& path, int filterIndex);  // empty path: the user cancels
    Script& ExpectOpenFiles(const QStringList& paths);         // empty list: the user cancels
    Script& ExpectFolder(const QString& path);                 // empty path: the user cancels
    // A null password: the user cancels; `repeated` null: the same typed again.
    Script& ExpectPassword(const QString& password, const QString& repeated = QString());
    // A box of Choose: the button captioned `button` is pressed (it must be offered); an empty
    // one closes the box without a choice.
    Script& ExpectChoice(const QString& text, const QString& button);
    // OpenInBrowser on the file `path` (empty matches any); no browser is started.
    Script& ExpectBrowser(const QString& path);

    int Remaining() const { return int(queue_.size()); }
    // Every box shown while installed: "<kind>: <caption>: <text>"
    const QStringList& Log() const { return log_; }
    const QStringList& Failures() const { return failures_; }

    std::function<void(const QString&)> onUnexpected;

    // Used by the dialogs themselves.
    bool Take(Expectation::Kind kind, const QString& caption, const QString& text, Icon icon,
              Expectation* out);
    void Report(const QString& problem);

  private:
    std::deque<Expectation> queue_;
    QStringList log_;
    QStringList failures_;
    Script* previous_;
};

}  // namespace dialogs

// File dialogs with the properties the windows use.
class TOpenDialog : public QObject {
    Q_OBJECT
  public:
    explicit TOpenDialog(QObject* owner = nullptr) : QObject(owner) {}
    QString FileName;
    QString Filter;
    int FilterIndex = 1;
    bool Execute();
};

class TSaveDialog : public QObject {
    Q_OBJECT
  public:
    explicit TSaveDialog(QObject* owner = nullptr) : QObject(owner) {}
    QString FileName;
    QString Filter;
    int FilterIndex = 1;
    bool Execute();
};
