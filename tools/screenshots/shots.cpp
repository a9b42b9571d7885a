// shots PROGRAM_DIR OUT_DIR: the pictures of the manual. Starts the program's main window on the
// database of PROGRAM_DIR (Data/db.mdb, made by mkdb --demo), opens each window through its menu
// as a clerk would, fills it as the manual's chapter describes and saves OUT_DIR/<name>.png.
// `shots --list` names the pictures it makes. Exits 1 when a window did not open.
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/controls/controls.h"
#include "platform/controls/form.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "shell/Unt_Login.h"
#include "shell/Unt_Main.h"

namespace {

// Set once in main, as an absolute path, before the first Save; Save puts the slash between it and
// the name.
QString g_out;
// Points at a local of main, which sets it before RecoveryBox and ClassList use it. What they
// write there goes when main returns.
QTemporaryDir* g_work = nullptr;
// Names of pictures that failed. A failure does not stop the run: the later pictures are still
// tried, and main turns a non-empty list into exit code 1.
QStringList g_failed;

// Runs a nested event loop instead of sleeping, so timers, repaints and queued signals go on being
// handled while the time passes.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits first so that pending layout and painting are done before the grab. A null widget or a
// file that cannot be written ends up in g_failed; the name is printed only on success.
void Save(QWidget* widget, const QString& name) {
    Wait(150);
    if (!widget || !widget->grab().save(g_out + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        g_failed << name;
        return;
    }
    std::printf("%s.png\n", name.toUtf8().constData());
}

template <class T = QWidget>
T* Child(QWidget* in, const char* name) {
    // Null when the parent is null, or when no descendant has both this name and type T, so
    // callers test the result.
    return in ? in->findChild<T*>(QLatin1String(name)) : nullptr;
}

// As a clerk chooses an entry: the box's change follows.
void Choose(QWidget* in, const char* name, int index) {
    auto* box = Child<TComboBox>(in, name);
    // A missing box or too high an index leaves the form as it is and records nothing; the picture
    // is then taken without that choice.
    if (!box || index >= box->count()) return;
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so
    // handlers tied to it would not run without these signals. They follow the index change so
    // that handlers see the new entry.
    Q_EMIT box->activated(index);
    Q_EMIT box->OnCloseUp(box);
    QCoreApplication::processEvents();
}

void Type(QWidget* in, const char* name, const QString& text, bool enter = false) {
    auto* edit = Child<QLineEdit>(in, name);
    if (!edit) return;
    edit->setText(text);
    // setText emits textChanged but not textEdited, which stands for typing, so it is sent by
    // hand. With enter set, returnPressed follows once the text is in place.
    Q_EMIT edit->textEdited(text);
    if (enter) Q_EMIT edit->returnPressed();
    QCoreApplication::processEvents();
}

void Press(QWidget* in, const char* name) {
    // click() runs the handler before it returns. When the button opens a modal window, that is
    // not until the window closes, so such presses have to be made through Modal.
    if (auto* button = Child<TBitBtn>(in, name)) button->click();
}

QWidget* ActiveChild() {
    QMdiSubWindow* sub = Frm_Main->MdiArea->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

// A window the item opens inside the main window: filled, then the main window is pictured.
void Child(const char* item, const QString& name, const std::function<void(QWidget*)>& fill = {}) {
    // The window is looked up as the active subwindow right after the trigger, so the menu item
    // must have opened and activated it by then.
    Frm_Main->Item(QLatin1String(item))->trigger();
    QWidget* form = ActiveChild();
    if (!form) {
        g_failed << name;
        return;
    }
    if (fill) fill(form);
    Save(Frm_Main, name);
    // Closed before the next picture, because ActiveChild goes by whichever subwindow is active
    // and a leftover one could be taken for the next form.
    if (auto* f = qobject_cast<TForm*>(form)) f->Close();
    Wait(50);
}

// A modal window `open` shows: filled and pictured while it is open, then closed.
void Modal(const std::function<void()>& open, const QString& name,
           const std::function<void(QWidget*)>& fill = {}) {
    bool seen = false;
    // Armed before open() because open() blocks in the modal window's own event loop, and the
    // timer fires inside that loop. The lambda holds references to this frame, so open() must
    // still be running at that moment.
    QTimer::singleShot(200, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box) {
            seen = true;
            if (fill) fill(box);
            Save(box, name);
            // Ending the dialog is what lets open() return; without it the run would stay in the
            // modal loop.
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        }
    });
    open();
    // Covers only a window that never appeared; a picture that could not be saved has already been
    // recorded by Save.
    if (!seen) g_failed << name;
}

void Menu(const char* item) { Frm_Main->Item(QLatin1String(item))->trigger(); }

// Used only to answer --list. Nothing ties it to the names passed to Save, Child and Modal, so a
// new picture has to be added in both places.
const QStringList kPictures = {
    "recovery",    "main",     "about",        "baseinfo",      "classset",   "input",
    "sheetimport", "find",     "duplicates",   "collectexport", "dataimport", "schoolimport",
    "submissions", "payments", "paystandards", "payimport",     "refunds",    "paysubmissions",
    "payquery",    "totals",   "cleanbackups", "login",
};

// The start-up choice for a missing database, in a program folder of its own with one backup.
void RecoveryBox(const QString& demo) {
    const QString dir = g_work->filePath(QStringLiteral("Tavresk"));
    // Only the backup folder is filled. Data has no db.mdb, and that is what brings up the
    // start-up choice.
    QDir().mkpath(dir + QStringLiteral("/Data/backup"));
    QFile::copy(demo, dir + QStringLiteral("/Data/backup/db-20270104-083000.mdb"));
    SetAppPathOverride(dir);
    bool seen = false;
    // The box comes from the constructor of the main window below, which blocks until it is
    // answered, so the timer has to be set first. That window is destroyed again before main
    // creates the real one.
    QTimer::singleShot(200, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            seen = true;
            Save(box, QStringLiteral("recovery"));
            // No choice: the program starts without a database.
            if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
        }
    });
    { TFrm_Main main; }
    if (!seen) g_failed << QStringLiteral("recovery");
}

// A class list as a counsellor sends it, one row of it with a mistyped identity number.
QString ClassList() {
    const QString path = g_work->filePath(QStringLiteral("信息2022级1班名单.csv"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QTextStream out(&f);
        out << "姓名,身份证号,联系电话,详细地址\n";
        const char* names[] = {"王小明", "李静", "赵晓东", "陈思思"};
        for (int i = 0; i < 4; ++i) {
            QString id = mkdb::IdNumberFor(5000 + i);
            // Changes the 18th character to one that surely differs: a 1 becomes 2, anything else
            // becomes 1. Only the third row, i == 2, is affected; the other three keep the number
            // IdNumberFor gave.
            if (i == 2) id[17] = id[17] == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
            out << names[i] << ',' << id << ",1391234567" << i << ",学生公寓" << (i + 1)
                << "号楼\n";
        }
    }
    return path;
}

// The year's standards set and the first students paid, as the chapter on payments begins.
void PaidYear() {
    const int year = Payments::OfferedYears().first();
    try {
        // Each standard of the year gets 38000, the same amount as the payments below, so the
        // payments match whichever standard applies to a student.
        for (const Payments::Standard& s : Payments::Standards(SharedConnection, year))
            Payments::SetStandard(SharedConnection, year, s.statusCode, 38000);
        TADOQuery q;
        q.SetConnection(SharedConnection);
        // Ordering by ID makes the choice of students repeatable for the same database.
        q.SQL.Add(QStringLiteral("Select ID From Info_Students Order By ID Limit 8"));
        q.Open();
        QList<Payments::Payment> paid;
        // The receipt number uses the list's size before the row is added, so the first is
        // NO20270101 and, with eight students, the last is NO20270108.
        for (q.First(); !q.Eof(); q.Next())
            paid.push_back({q.Fields(0).AsString(), year, 38000, QDate::currentDate(),
                            QStringLiteral("NO%1").arg(20270101 + paid.size()),
                            Payments::Methods().first()});
        Payments::Record(SharedConnection, paid);
    } catch (const Exception& e) {
        std::fprintf(stderr, "shots: %s\n", e.Message().toUtf8().constData());
        // The payments window is still pictured afterwards, but without this data, so the name is
        // reported as failed and the run exits with 1.
        g_failed << QStringLiteral("payments");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is constructed, so it must be set before
    // that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    files::CreateOwnerOnly();
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Answered before any window or database is touched, so the list needs no program folder.
    if (args.size() == 2 && args[1] == QLatin1String("--list")) {
        for (const QString& p : kPictures) std::printf("%s.png\n", p.toUtf8().constData());
        return 0;
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: shots PROGRAM_DIR OUT_DIR | shots --list\n");
        return 2;
    }
    const QString program = QDir(args[1]).absolutePath();
    g_out = QDir(args[2]).absolutePath();
    QDir().mkpath(g_out);
    QTemporaryDir work;
    g_work = &work;
    InitApplication();
    // The windows as they are first made, whatever the user's own settings.
    TForm::SetStateFile(work.filePath(QStringLiteral("Project1.ini")));
    const QString demo = program + QStringLiteral("/Data/db.mdb");

    RecoveryBox(demo);

    // Any other box (a warning the system's file rights bring, say) is answered as closed and
    // named, so that no picture waits for a click.
    dialogs::Script boxes;
    boxes.onUnexpected = [](const QString& box) {
        std::fprintf(stderr, "shots: %s\n", box.toUtf8().constData());
    };
    // Replaces the folder RecoveryBox left set. It must come before the main window is
    // constructed, since the constructor is where the database is looked for.
    SetAppPathOverride(program);
    Frm_Main = new TFrm_Main;
    app.Own(Frm_Main);
    Frm_Main->resize(980, 640);
    Frm_Main->show();
    Save(Frm_Main, QStringLiteral("main"));

    Modal([] { Menu("N30"); }, QStringLiteral("about"));
    Child("N22", QStringLiteral("baseinfo"));
    Modal([] { Menu("N20"); }, QStringLiteral("classset"),
          [](QWidget* d) {
              Choose(d, "ComboBox1", 0);
              Type(d, "Edit1", QStringLiteral("信息2024级1班"));
          });
    Child("N2", QStringLiteral("input"), [](QWidget* f) {
        Choose(f, "ComboBox6", 1);
        Choose(f, "ComboBox1", 1);
        Choose(f, "ComboBox2", 1);
        Choose(f, "ComboBox3", 1);
        Choose(f, "ComboBox4", 1);
        Type(f, "Edit1", QStringLiteral("刘洋"));
        Type(f, "Edit2", mkdb::IdNumberFor(4321));
        Type(f, "Edit3", QStringLiteral("13812345678"));
    });
    const QString list = ClassList();
    Child("N23", QStringLiteral("sheetimport"), [&list](QWidget* f) {
        // The path is entered with Enter before the boxes are chosen, and the waits give the form
        // time to react before the next step and before the picture.
        Type(f, "Edit1", list, true);
        Wait(300);
        Choose(f, "ComboBox2", 0);
        Choose(f, "ComboBox3", 0);
        for (const char* box : {"ComboBox13", "ComboBox14", "ComboBox15"}) Choose(f, box, 1);
        Wait(600);
    });
    Child("N26", QStringLiteral("find"), [](QWidget* f) {
        Type(f, "Edit1", QStringLiteral("张"));
        Wait(800);
    });
    Child("N24", QStringLiteral("duplicates"));

    // Shared by three steps: the export window shows it as its target, MakeCopies fills it, and
    // both import pictures read from it.
    const QString copies = work.filePath(QStringLiteral("交回"));
    QDir().mkpath(copies);
    Modal([] { Menu("N8"); }, QStringLiteral("collectexport"),
          [&copies](QWidget* d) {
              Choose(d, "ComboBox1", 0);
              auto* check = Child<TCheckBox>(d, "CheckBox1");
              if (check) check->setChecked(true);
              Type(d, "Edit1", QDir::toNativeSeparators(copies));
          });
    // The copies the colleges send back, for 数据导入 and 导入全校.
    {
        // Modal rejects the export dialog once it is pictured, so the copies are made here by a
        // direct call, one for each of the two college codes.
        Collect::CopyRequest request;
        request.withRegistrations = true;
        request.folder = copies;
        for (const char* code : {"1", "2"}) {
            request.collegeCode = QLatin1String(code);
            Collect::MakeCopies(SharedConnection, request);
        }
    }
    const QStringList made = QDir(copies).entryList({QStringLiteral("*.mdb")}, QDir::Files);
    // 数据导入 is a button of the registration window.
    Menu("N2");
    if (QWidget* input = ActiveChild()) {
        // Holds the answer to the file dialog that the import asks for, so it must exist before
        // the button is pressed. With no copy made, no answer is queued.
        dialogs::Script script;
        if (!made.isEmpty()) script.ExpectOpen(QDir(copies).filePath(made.first()));
        Modal([input] { Press(input, "BitBtn4"); }, QStringLiteral("dataimport"),
              [](QWidget* d) {
                  Press(d, "BitBtn1");
                  Wait(300);
              });
        // This window was opened with Menu rather than Child, so it has to be closed here.
        if (auto* form = qobject_cast<TForm*>(input)) form->Close();
    } else {
        g_failed << QStringLiteral("dataimport");
    }
    {
        dialogs::Script script;
        script.ExpectFolder(copies);
        Modal([] { Menu("N9"); }, QStringLiteral("schoolimport"),
              [](QWidget* d) {
                  Press(d, "BitBtn1");
                  Wait(800);
              });
    }
    Child("N11", QStringLiteral("submissions"));
    // Comes before the payment windows so that they have rows to show. It writes through
    // SharedConnection, so the standards and payments stay in the database after the run.
    PaidYear();
    Child("N4", QStringLiteral("payments"), [](QWidget* f) {
        // These two dialogs open from the payments window while it is being filled, so their
        // pictures are saved before that of the window itself.
        Modal([f] { Press(f, "BitBtn1"); }, QStringLiteral("paystandards"));
        Modal([f] { Press(f, "BitBtn4"); }, QStringLiteral("payimport"));
    });
    Child("N5", QStringLiteral("refunds"));
    Child("N13", QStringLiteral("paysubmissions"));
    Child("N16", QStringLiteral("payquery"), [](QWidget* f) { Press(f, "BitBtn1"); });
    Child("N27", QStringLiteral("totals"), [](QWidget* f) {
        Press(f, "BitBtn1");
        Wait(300);
    });
    Modal([] { Menu("N28"); }, QStringLiteral("cleanbackups"));
    {
        TADOConnection conn;
        TServerSettings server;
        server.host = QStringLiteral("db.example.edu.cn");
        server.database = QStringLiteral("tavresk");
        // Shown without a modal loop and never submitted, so the connection is not opened here and
        // the server name is only displayed. conn is declared first and so outlives the window
        // that holds its address.
        TFrm_Login login(&conn, server);
        login.show();
        Type(&login, "Edit1", QStringLiteral("zhangsan"));
        Save(&login, QStringLiteral("login"));
        login.hide();
    }

    Frm_Main->close();
    if (!g_failed.isEmpty()) {
        std::fprintf(stderr, "shots: not made: %s\n",
                     g_failed.join(QLatin1Char(' ')).toUtf8().constData());
        return 1;
    }
    return 0;
}
