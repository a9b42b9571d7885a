#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "platform/aside/aside.h"
#include "testsupport.h"

namespace {

// A window with an entry field, as the windows that start work are.
struct Window {
    QWidget top;
    QLineEdit* edit = new QLineEdit(&top);
    Window() {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(edit);
        top.resize(300, 200);
        top.show();
    }
};

TADOConnection* g_like = nullptr;  // the test's database

TAsideOrder Order(QWidget* starter, TAsideLink link) {
    TAsideOrder order;
    order.starter = starter;
    order.title = QStringLiteral("测试");
    order.text = QStringLiteral("正在处理，请稍候...");
    order.like = g_like;
    order.link = link;
    return order;
}

QString Count(const ProgramDir& dir) {
    return dir.Scalar(QStringLiteral("Select count(*) From Code_XiS"));
}

// Work that writes colleges one at a time until `stop`, telling its progress.
std::function<void(TAsideTask&)> WriteUntil(std::atomic<bool>& stop, std::atomic<int>& written) {
    return [&stop, &written](TAsideTask& task) {
        TADOConnection* c = task.Connection();
        c->BeginTrans();
        while (!stop) {
            c->Execute(QStringLiteral("Insert Into Code_XiS(Name,SID) Values(?,'')"),
                       {QStringLiteral("学院%1").arg(written.load())});
            ++written;
            task.Progress(written, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        c->CommitTrans();
    };
}

// Work that writes until cancelled, started from `starter`, and how it ended.
struct Endless {
    std::atomic<bool> never{false};
    std::atomic<int> written{0};
    std::optional<TAsideOutcome> outcome;
    explicit Endless(QWidget* starter) {
        RunAside(Order(starter, TAsideLink::Write), WriteUntil(never, written),
                 [this](const TAsideOutcome& o) { outcome = o; });
    }
};

QProgressDialog* ProgressOf(QWidget* over) {
    for (QProgressDialog* d : over->window()->findChildren<QProgressDialog*>())
        if (d->isVisible()) return d;
    return nullptr;
}

// The clerk presses the progress window's cancel.
void PressCancel(QWidget* over) {
    QPushButton* cancel = ProgressOf(over)->findChild<QPushButton*>();
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
}

}  // namespace

class TestAside : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cleanup() { g_like = nullptr; }
    // The work writes on a connection of its own while this thread keeps turning its loop; the
    // starting window waits and takes no input; the connection it came from still reads but
    // refuses writes at once; a second writer is refused; the end comes back here.
    void workWritesAsideWhileTheWindowAnswers() {
        ProgramDir dir;
        g_like = dir.Connection();
        Window w, other;
        // Shown once before the watch: a first paint loads the fonts.
        QVERIFY(QTest::qWaitForWindowExposed(&w.top) && QTest::qWaitForWindowExposed(&other.top));
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread::id ranOn, endedOn;
        std::optional<TAsideOutcome> outcome;
        const LoopWatch watch;
        RunAside(
            Order(w.edit, TAsideLink::Write),
            [&, work = WriteUntil(stop, written)](TAsideTask& task) {
                ranOn = std::this_thread::get_id();
                QVERIFY(task.Connection() != g_like);
                work(task);
            },
            [&](const TAsideOutcome& o) {
                endedOn = std::this_thread::get_id();
                outcome = o;
            });
        QVERIFY(!w.top.isEnabled());
        QCOMPARE(w.top.cursor().shape(), Qt::WaitCursor);
        QVERIFY(other.top.isEnabled());
        QTRY_VERIFY(written > 20);
        // Reads go on; writes and a second writer are refused without waiting for a lock.
        QCOMPARE(Count(dir), QStringLiteral("0"));  // not committed yet
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) "
                                                         "Values('x','')")));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, g_like->BeginTrans());
        QString refused;
        RunAside(
            Order(&other.top, TAsideLink::Write), [](TAsideTask&) {},
            [&](const TAsideOutcome& o) { refused = o.Message(); });
        QCOMPARE(refused, QStringLiteral("数据库正在执行其他操作，请稍候再试"));
        // Another window takes its input meanwhile.
        QTest::keyClicks(other.edit, QStringLiteral("abc"));
        QCOMPARE(other.edit->text(), QStringLiteral("abc"));
        QTest::keyClicks(w.edit, QStringLiteral("x"));
        QVERIFY(w.edit->text().isEmpty());
        stop = true;
        WaitForAside();
        QVERIFY(outcome && outcome->state == TAsideOutcome::Done);
        QVERIFY(ranOn != std::this_thread::get_id());
        QCOMPARE(endedOn, std::this_thread::get_id());
        QCOMPARE(Count(dir), QString::number(written));
        QVERIFY(w.top.isEnabled());
        QCOMPARE(w.top.cursor().shape(), Qt::ArrowCursor);
        dir.Exec(QStringLiteral("Insert Into Code_XiS(Name,SID) Values('x','')"));  // free again
        QVERIFY2(watch.LongestBusyMs() <= LoopWatch::LimitMs(),
                 qPrintable(QString::number(watch.LongestBusyMs())));
    }

    // A cancel, from the progress window or from a window being closed, ends the work and
    // leaves nothing of it: also a statement that runs long is stopped in the engine.
    void cancelLeavesNothing() {
        ProgramDir dir;
        g_like = dir.Connection();
        Window w;
        Endless work(w.edit);
        QTRY_VERIFY(ProgressOf(&w.top) != nullptr);
        QVERIFY(work.written > 0);
        PressCancel(&w.top);
        WaitForAside();
        QVERIFY(work.outcome && work.outcome->state == TAsideOutcome::Cancelled);
        QCOMPARE(Count(dir), QStringLiteral("0"));
        QVERIFY(w.top.isEnabled());

        if (!OnServer()) {
            std::optional<TAsideOutcome> outcome;
            RunAside(
                Order(w.edit, TAsideLink::Read),
                [](TAsideTask& task) {
                    TADOQuery q;
                    q.SetConnection(task.Connection());
                    q.SQL.Add(
                        QStringLiteral("With Recursive n(i) As (Select 1 Union All Select "
                                       "i+1 From n) Select count(*) From n"));
                    q.Open();
                },
                [&](const TAsideOutcome& o) { outcome = o; });
            QTRY_VERIFY(ProgressOf(&w.top) != nullptr);
            PressCancel(&w.top);
            WaitForAside();
            QVERIFY(outcome && outcome->state == TAsideOutcome::Cancelled);
        }
    }

    // Closing the window while its work runs asks first: no keeps both; yes cancels the work and
    // the window closes once it has ended.
    void closingAsksWhetherToCancel() {
        ProgramDir dir;
        g_like = dir.Connection();
        Window w;
        Endless work(w.edit);
        {
            ExpectBoxes boxes;
            boxes.ExpectMessage(AsideCloseQuestion(), dialogs::Answer::No);
            QVERIFY(!w.top.close());
            QVERIFY(boxes.AllShown());
        }
        QVERIFY(w.top.isVisible());
        QVERIFY(AsideRunning());
        {
            ExpectBoxes boxes;
            boxes.ExpectMessage(AsideCloseQuestion(), dialogs::Answer::Yes);
            QVERIFY(!w.top.close());
            QVERIFY(boxes.AllShown());
        }
        WaitForAside();
        QVERIFY(work.outcome && work.outcome->state == TAsideOutcome::Cancelled);
        QVERIFY(!w.top.isVisible());
        QCOMPARE(Count(dir), QStringLiteral("0"));
    }

    // What the work raises comes back as a failure with its message; its writes are gone.
    void failureIsReportedAndWritesNothing() {
        ProgramDir dir;
        g_like = dir.Connection();
        Window w;
        std::optional<TAsideOutcome> outcome;
        RunAside(
            Order(w.edit, TAsideLink::Write),
            [](TAsideTask& task) {
                task.Connection()->BeginTrans();
                task.Connection()->Execute(
                    QStringLiteral("Insert Into Code_XiS(Name,SID) Values('x','')"));
                throw Exception(QStringLiteral("磁盘已满"));
            },
            [&](const TAsideOutcome& o) { outcome = o; });
        WaitForAside();
        QVERIFY(outcome && outcome->state == TAsideOutcome::Failed);
        QCOMPARE(outcome->Message(), QStringLiteral("磁盘已满"));
        QCOMPARE(Count(dir), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestAside)
#include "tst_aside.moc"
