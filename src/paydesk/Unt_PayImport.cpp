/*
 * Runs a payment list through reading, checking, writing and exporting. Load reads the sheet,
 * finds its header row, matches the columns and leaves the outcome in check_, which TPayListModel
 * displays through a pointer instead of a copy. ShowCounts derives the caption and the state of
 * the import and export buttons from check_ and written_, so it has to run after either changes.
 * BitBtn2Click writes the ready rows and marks the list as written, while BitBtn3Click needs
 * sheet_ and header_ from the same load as check_ to save the refused rows.
 */
#include "paydesk/Unt_PayImport.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "payments/money.h"
#include "platform/controls/application.h"
#include "platform/controls/waitcursor.h"
#include "platform/dialogs/dialogs.h"
#include "round/roundform.h"
#include "sheetimport/sheetcolumns.h"
#include "sheetimport/tablefile.h"

namespace {

const char* const kTitles[] = {"行号",     "结果",     "身份证号", "姓名",
                               "缴费金额", "缴费日期", "票据号",   "缴费方式"};
// Must equal the number of titles above and agree with the cases in TPayListModel::data, because
// headerData indexes kTitles up to this bound.
constexpr int kColumns = 8;

}  // namespace

// Keeps only the address, so the check must stay alive while it is shown, and a change to its rows
// has to be followed by another call. The reset makes attached views drop the old rows; a null
// check gives an empty table.
void TPayListModel::SetCheck(const PayList::Check* check, bool written) {
    beginResetModel();
    check_ = check;
    written_ = written;
    endResetModel();
}

int TPayListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() || !check_ ? 0 : int(check_->rows.size());
}

int TPayListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TPayListModel::data(const QModelIndex& index, int role) const {
    if (!check_ || !index.isValid() || index.row() >= check_->rows.size()) return {};
    const PayList::Row& row = check_->rows.at(index.row());
    const bool ready = row.verdict == PayList::Verdict::Ready;
    if (role == Qt::ForegroundRole && !ready) return QColor(Qt::red);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case 0:
            // The stored row index is shown one higher, so a sheetRow of 0 appears as 1.
            return row.sheetRow + 1;
        case 1:
            // A ready row changes its text once the list is written; a refused row keeps its
            // reason.
            return ready ? (written_ ? QStringLiteral("已导入") : QStringLiteral("可导入"))
                         : row.reason;
        case 2:
            return row.idNumber;
        case 3:
            return row.name;
        case 4:
            // The amount of a refused row stays blank, whatever its fen holds.
            return ready ? Money::Text(row.fen) : QString();
        case 5:
            return row.date.isValid() ? PayDate::Text(row.date) : QString();
        case 6:
            return row.receipt;
        case 7:
            return row.method;
        default:
            return {};
    }
}

QVariant TPayListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return section >= 0 && section < kColumns ? QString::fromUtf8(kTitles[section]) : QVariant();
}

TFrm_PayImport::TFrm_PayImport(int year, QWidget* parent) : TForm(parent), year_(year) {
    RoundForm::Setup(this, "Frm_PayImport", "导入缴费名单", 820, 480);
    setWindowFlag(Qt::Dialog);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCaption(
        QStringLiteral("%1 年度：请选择银行或缴费平台的缴费名单（.xlsx、.xls、.csv）").arg(year));
    top->addWidget(Label1, 1);
    BitBtn1 = RoundForm::AddButton(this, top, "BitBtn1", "选择文件");
    BitBtn2 = RoundForm::AddButton(this, top, "BitBtn2", "导  入");
    BitBtn3 = RoundForm::AddButton(this, top, "BitBtn3", "导出未导入的行");
    BitBtn4 = RoundForm::AddButton(this, top, "BitBtn4", "退  出");
    layout->addLayout(top);
    TableView1 = new QTableView(this);
    TableView1->setObjectName(QStringLiteral("TableView1"));
    TableView1->setModel(&model_);
    TableView1->horizontalHeader()->setStretchLastSection(true);
    TableView1->setColumnWidth(1, 260);
    TableView1->setColumnWidth(2, 140);
    layout->addWidget(TableView1, 1);
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QStringLiteral("缴费名单 (*.xlsx *.xls *.csv *.txt)");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->Filter = QStringLiteral("*.xlsx||*.csv");
    // Nothing is loaded yet; ShowCounts enables these two according to the checked rows.
    BitBtn2->setEnabled(false);
    BitBtn3->setEnabled(false);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_PayImport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_PayImport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_PayImport::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_PayImport::BitBtn4Click);
}

bool TFrm_PayImport::Load(const QString& path) {
    const TWaitCursor wait;
    // The model points at check_, so it is detached before check_ is cleared; otherwise the view
    // would still count on rows that are gone.
    model_.SetCheck(nullptr, false);
    check_ = {};
    written_ = false;
    try {
        sheet_ = ReadSheet(path);
        header_ = HeaderRow(sheet_);
        const PayList::Columns columns = PayList::MatchColumns(HeaderTitles(sheet_, header_));
        const QString missing = PayList::MissingColumns(columns);
        // Missing columns take the same way out as a failed read: a message, new counts and false.
        if (!missing.isEmpty()) throw Exception(missing);
        check_ = PayList::CheckList(SharedConnection, sheet_, header_, columns, year_);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        ShowCounts();
        return false;
    }
    path_ = path;
    model_.SetCheck(&check_, false);
    ShowCounts();
    return true;
}

void TFrm_PayImport::ShowCounts() {
    const QString file = QDir::toNativeSeparators(path_);
    Label1->setCaption(QStringLiteral("%1 年度 %2：可导入 %3 行，不能导入 %4 行%5")
                           .arg(year_)
                           .arg(file)
                           .arg(check_.ready)
                           .arg(check_.refused)
                           .arg(written_ ? QStringLiteral("（已导入）") : QString()));
    // Import is offered once per load. Saving the refused rows does not depend on written_, so it
    // stays possible after the import.
    BitBtn2->setEnabled(!written_ && check_.ready > 0);
    BitBtn3->setEnabled(check_.refused > 0);
}

void TFrm_PayImport::BitBtn1Click(QObject*) {
    if (!OpenDialog1->Execute()) return;
    Load(OpenDialog1->FileName);
}

void TFrm_PayImport::BitBtn2Click(QObject*) {
    if (written_ || check_.ready == 0) return;
    try {
        // The wait cursor lives inside the try block, so it is gone before a failure or success
        // message appears.
        const TWaitCursor wait;
        PayList::WriteReady(SharedConnection, check_);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        // written_ is still false here and the button stays enabled, so the import can be tried
        // again.
        return;
    }
    written_ = true;
    // The address is the same as before; the call is needed for its reset, which makes the view
    // fetch the new result texts.
    model_.SetCheck(&check_, true);
    ShowCounts();
    ShowMsg(QStringLiteral("已导入 %1 笔缴费").arg(check_.ready), MsgKind::Information);
}

void TFrm_PayImport::BitBtn3Click(QObject*) {
    SaveDialog1->FileName = QStringLiteral("未导入的缴费");
    if (!SaveDialog1->Execute()) return;
    QString file = SaveDialog1->FileName;
    const QString ext =
        SaveDialog1->FilterIndex == 2 ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    // The chosen filter decides the format: with .csv chosen, "list" becomes "list.csv" and
    // "list.CSV" stays as it is, while with .xlsx "list.csv" becomes "list.csv.xlsx".
    if (!file.endsWith(ext, Qt::CaseInsensitive)) file += ext;
    try {
        WriteTableFile(file, PayList::RefusedRows(sheet_, header_, check_));
    } catch (const Exception& e) {
        ShowMsg(QStringLiteral("导出失败！") + e.Message(), MsgKind::Warning);
    }
}

void TFrm_PayImport::BitBtn4Click(QObject*) { setModalResult(mrCancel); }
