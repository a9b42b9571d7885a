/*
 * Lists the kept backups of the connected database in a grid and deletes the older ones the user
 * agrees to lose. ShowBackups fills backups_ and lastSubmission_, and Chosen picks from these two
 * according to ComboBox1, so a choice is only as fresh as the last ShowBackups. BitBtn1Click
 * therefore reads again before it chooses, asks, deletes, and reads once more to count what went.
 */
#include "round/Unt_CleanBackups.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Base 1024 with one decimal: 1,572,864 bytes come out as 1.5 with the megabyte unit. The locale
// is fixed, so the text does not follow the computer's settings.
QString Room(qint64 bytes) {
    return QLocale(QLocale::Chinese, QLocale::China)
        .formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A negative count stands for an unknown one and leaves its cell empty; 0 is shown as 0.
QVariant Count(int n) { return n < 0 ? QVariant() : QVariant(n); }

}  // namespace

TFrm_CleanBackups::TFrm_CleanBackups(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_CleanBackups", "清理备份", 620, 380);
    auto* layout = new QVBoxLayout(this);
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DataSource1 = DBGridEh1->DataSource();
    layout->addWidget(DBGridEh1, 1);
    DBGridEh1->Columns().Add({
        {"Time", "备份时间", 140},
        {"Kind", "备份原因", 90},
        {"Before", "导入前人数", 80},
        {"After", "导入后人数", 80},
        {"Room", "大小", 80},
    });
    // Columns count from 0, so 2 to 4 are Before, After and Room.
    for (int number = 2; number <= 4; ++number)
        DBGridEh1->Columns()[number]->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bottom = new QHBoxLayout;
    ComboBox1 = new TComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setStyle(TComboBox::csDropDownList);
    // The position of the entries is their meaning: Chosen tests for index 1, and the message for
    // an empty choice tests for index 0.
    ComboBox1->Items().Add(QStringLiteral("删除最近一次报盘之前的备份"));
    ComboBox1->Items().Add(QStringLiteral("只保留最新的一个备份"));
    ComboBox1->setCurrentIndex(0);
    bottom->addWidget(ComboBox1, 1);
    BitBtn1 = RoundForm::AddButton(this, bottom, "BitBtn1", "清  理");
    BitBtn2 = RoundForm::AddButton(this, bottom, "BitBtn2", "退  出");
    layout->addLayout(bottom);

    ConnectHandler(this, &TForm::OnClose, this, &TFrm_CleanBackups::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_CleanBackups::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_CleanBackups::BitBtn2Click);
    // Runs last because ShowBackups already writes to Label1 and ADOQuery1.
    FormCreate();
}

void TFrm_CleanBackups::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    ShowBackups();
}

void TFrm_CleanBackups::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_CleanBackups::ShowBackups() {
    // Both are emptied before the connection is checked, so after a failure Chosen finds nothing
    // to delete from an older reading.
    backups_.clear();
    lastSubmission_ = QDateTime();
    if (!SharedConnection || !SharedConnection->Connected()) {
        ReportDbError(ADOQuery1, Exception(QString()));
        return;
    }
    try {
        backups_ = ListBackups(SharedConnection);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
    }
    // A query of its own, so that ADOQuery1 keeps serving the grid.
    TADOQuery last;
    last.SetConnection(SharedConnection);
    // max gives one row even for an empty table, so an empty result is not the only sign of no
    // submission: a text that is no ISO time leaves lastSubmission_ invalid too.
    if (RunSQL(&last, QStringLiteral("Select max(Time) From Sub_Batch")) && !last.IsEmpty())
        lastSubmission_ = QDateTime::fromString(last.Value(0, 0), Qt::ISODate);
    qint64 room = 0;
    for (const TBackupCopy& b : std::as_const(backups_)) room += b.Bytes;
    Label1->setCaption(QStringLiteral("共 %1 个备份，占用 %2；最近一次报盘：%3")
                           .arg(backups_.size())
                           .arg(Room(room), lastSubmission_.isValid()
                                                ? lastSubmission_.toString(kTimeFormat)
                                                : QStringLiteral("没有报盘记录")));
    // A Values list needs at least one tuple, so with no backups the query is closed instead,
    // which empties the grid.
    if (backups_.isEmpty()) {
        ADOQuery1->Close();
        return;
    }
    // The lines go to the grid as bound values, as every list of the program is read.
    QStringList tuples;
    QVariantList values;
    for (const TBackupCopy& b : std::as_const(backups_)) {
        // Five marks for each backup, matched by the five values below in the order of column1 to
        // column5; two backups make two tuples and ten values.
        tuples << QStringLiteral("(?,?,?,?,?)");
        values << b.Time.toString(kTimeFormat)
               << (b.BeforeMerge ? QStringLiteral("导入前") : QStringLiteral("撤销导入前"))
               << Count(b.CountBefore) << Count(b.CountAfter) << Room(b.Bytes);
    }
    RunSQL(ADOQuery1,
           QStringLiteral("Select column1 As Time, column2 As Kind, column3 As Before, column4 "
                          "As After, column5 As Room From (Values ") +
               tuples.join(u',') + QStringLiteral(") V"),
           values);
}

QList<TBackupCopy> TFrm_CleanBackups::Chosen() const {
    QList<TBackupCopy> out;
    // Newest first: the newest stays either way, the undo of the last import needs it.
    for (int i = 1; i < backups_.size(); ++i) {
        const TBackupCopy& b = backups_[i];
        // With backups of 10:00, 9:00 and 8:00 and a submission at 8:30, the first choice takes
        // only 8:00, the second 9:00 and 8:00. Without a valid submission time the first choice
        // takes nothing.
        if (ComboBox1->ItemIndex() == 1 || (lastSubmission_.isValid() && b.Time < lastSubmission_))
            out << b;
    }
    return out;
}

void TFrm_CleanBackups::BitBtn1Click(QObject*) {
    ShowBackups();
    const QList<TBackupCopy> chosen = Chosen();
    if (chosen.isEmpty()) {
        ShowMsg(ComboBox1->ItemIndex() == 0 && !lastSubmission_.isValid()
                    ? QStringLiteral("还没有报盘记录，没有早于最近一次报盘的备份。")
                    : QStringLiteral("没有需要清理的备份。"),
                MsgKind::Information);
        return;
    }
    qint64 room = 0;
    for (const TBackupCopy& b : chosen) room += b.Bytes;
    // The list runs from newest to oldest, so last() gives the start of the period named and
    // first() its end.
    if (ShowMsg(QStringLiteral("将删除 %1 个备份文件（%2 至 %3），共 %4，删除后不能恢复。\r"
                               "是否删除？")
                    .arg(chosen.size())
                    .arg(chosen.last().Time.toString(kTimeFormat),
                         chosen.first().Time.toString(kTimeFormat), Room(room)),
                MsgKind::Question) != 'y')
        return;
    QString failed;
    // The failure is kept for later, because some files may be gone before the exception comes and
    // the grid has to be read again either way.
    try {
        RemoveBackups(chosen);
    } catch (const Exception& e) {
        failed = e.Message();
    }
    const qsizetype before = backups_.size();
    ShowBackups();
    // Counted from the two readings and not from chosen.size(): with 7 backups before and 4 after,
    // 3 are reported even if 5 were to go.
    const qsizetype removed = before - backups_.size();
    ShowMsg(failed.isEmpty()
                ? QStringLiteral("已删除 %1 个备份文件。").arg(removed)
                : QStringLiteral("已删除 %1 个备份文件，其余未能删除：%2").arg(removed).arg(failed),
            failed.isEmpty() ? MsgKind::Information : MsgKind::Warning);
}

void TFrm_CleanBackups::BitBtn2Click(QObject*) { Close(); }
