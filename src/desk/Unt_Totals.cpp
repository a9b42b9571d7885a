/*
 * Counts registrations per college in a table and draws counts from it as grouped bars. Refresh is
 * the centre: showing the window, either list and the refresh button lead to it, and it reads the
 * choice, rebuilds the grid's columns, runs the statement into ADOQuery1 and hands the chart its
 * numbers. For the two coded items ADOQuery2 is read first, as its codes decide which columns
 * there are; the payment item has fixed columns and goes through RefreshMoney. Export, printing
 * and the grand total work on what the last refresh left in the grid, the chart and ADOQuery1.
 */
#include "desk/Unt_Totals.h"

#include <QVBoxLayout>

#include "data/funpub.h"
#include "desk/barchart.h"
#include "desk/gridprint.h"
#include "desk/totals.h"
#include "formsupport/gridsupport.h"
#include "payments/money.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/controls/waitcursor.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "ui_Unt_Totals.h"

TFrm_Totals::TFrm_Totals(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_Totals>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    ComboBox1 = ui_->ComboBox1;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    BitBtn4 = ui_->BitBtn4;
    BitBtn5 = ui_->BitBtn5;
    DBGridEh1 = ui_->DBGridEh1;
    ComboBox2 = new TComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setStyle(TComboBox::csDropDownList);
    ComboBox2->setMinimumWidth(70);
    ui_->Panel1Layout->insertWidget(2, ComboBox2);
    ChartView1 = new TBarChart(this);
    ChartView1->setObjectName(QStringLiteral("ChartView1"));
    ui_->FormLayout->addWidget(ChartView1);
    ui_->FormLayout->setStretchFactor(DBGridEh1, 1);
    ui_->FormLayout->setStretchFactor(ChartView1, 1);

    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"));
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));
    SaveDialog2 = new TSaveDialog(this);
    SaveDialog2->setObjectName(QStringLiteral("SaveDialog2"));
    SaveDialog2->Filter = QStringLiteral("*.png");

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Totals::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Totals::FormClose);
    ConnectHandler(ComboBox1, &TComboBox::OnChange, this, &TFrm_Totals::ComboBox1Change);
    // Both lists share one handler, since a new year needs the same full reading as a new item.
    ConnectHandler(ComboBox2, &TComboBox::OnChange, this, &TFrm_Totals::ComboBox1Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Totals::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Totals::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_Totals::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_Totals::BitBtn4Click);
    ConnectHandler(BitBtn5, &TBitBtn::OnClick, this, &TFrm_Totals::BitBtn5Click);

    FormCreate();
}

TFrm_Totals::~TFrm_Totals() = default;

void TFrm_Totals::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    ADOQuery2->SetConnection(SharedConnection);
    // The order is fixed by the code that reads the index: 1 is taken as the identity status, 2 as
    // payments in Money(), and anything else as the person category.
    ComboBox1->Items().Add(QStringLiteral("人员类别"));
    ComboBox1->Items().Add(QStringLiteral("身份情况"));
    ComboBox1->Items().Add(QStringLiteral("缴费情况"));
    ComboBox1->setItemIndex(0);
    for (int year : Payments::OfferedYears()) ComboBox2->Items().Add(QString::number(year));
    ComboBox2->setItemIndex(0);
    ComboBox2->setVisible(false);
}

void TFrm_Totals::FormShow(QObject*) { Refresh(); }

void TFrm_Totals::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_Totals::ComboBox1Change(QObject*) { Refresh(); }

void TFrm_Totals::Refresh() {
    // Every registration is counted: at a million that takes a second or more.
    const TWaitCursor wait;
    // The year matters to the payment item alone, so its list is hidden for the others.
    ComboBox2->setVisible(Money());
    if (Money()) return RefreshMoney();
    const Totals::By by = ComboBox1->ItemIndex() == 1 ? Totals::By::Status : Totals::By::Category;
    // Closed before the codes are read, so that a failure further on leaves an empty table and a
    // GrandTotal of 0 instead of the counts of the item chosen before.
    ADOQuery1->Close();
    QStringList codes, names;
    if (RunSQL(ADOQuery2, Totals::CodesStatement(by))) {
        for (ADOQuery2->First(); !ADOQuery2->Eof(); ADOQuery2->Next()) {
            codes << ADOQuery2->FieldByName(QStringLiteral("ID")).AsString();
            names << ADOQuery2->FieldByName(QStringLiteral("Name")).AsString();
        }
    }
    TDBGridColumnsEh& columns = DBGridEh1->Columns();
    columns.Clear();
    columns.Add(QStringLiteral("XiS_Name"), QStringLiteral("学院名称"), 140, Qt::AlignHCenter);
    QStringList summed;
    // One pass more than there are codes, the last for the row total. With three codes, passes 0
    // to 2 add the code columns under the names CodeField gives, and pass 3 adds Total.
    for (int i = 0; i <= names.size(); ++i) {
        const bool total = i == names.size();
        const QString field = total ? QStringLiteral("Total") : Totals::CodeField(i);
        columns.Add(field, total ? QStringLiteral("合计") : names[i], 80, Qt::AlignHCenter)
            ->SetAlignment(Qt::AlignRight);
        summed << field;
    }
    SetupGridFooter(DBGridEh1, summed.join(QLatin1Char(',')), FooterMode::Totals, fvtSum);
    // Without the codes there is no table to ask for; the chart is emptied to match the closed
    // ADOQuery1.
    if (!ADOQuery2->Active()) {
        DrawChart({});
        return;
    }
    const Totals::Statement table = Totals::Table(by, codes);
    // A failure needs no branch here: DrawChart finds ADOQuery1 closed and draws no colleges.
    RunSQL(ADOQuery1, table.sql, table.values);
    DrawChart(names);
}

void TFrm_Totals::RefreshMoney() {
    ADOQuery1->Close();
    TDBGridColumnsEh& columns = DBGridEh1->Columns();
    columns.Clear();
    columns.Add(QStringLiteral("XiS_Name"), QStringLiteral("学院名称"), 140, Qt::AlignHCenter);
    // Field and caption of each count. The position matters below, where the chart takes entries 1
    // to 3.
    const char* const counts[][2] = {{"Registered", "参保人数"},
                                     {"PaidCount", "已缴费"},
                                     {"UnpaidCount", "未缴费"},
                                     {"RefundedCount", "已退付"}};
    // The field shown, the field with the same sum in fen, and the caption.
    const char* const sums[][3] = {{"Due", "DueFen", "应缴金额"},
                                   {"Paid", "PaidFen", "实缴金额"},
                                   {"Refunded", "RefundFen", "退付金额"}};
    QStringList summed;
    for (const auto& c : counts) {
        columns.Add(QLatin1String(c[0]), QString::fromUtf8(c[1]), 70, Qt::AlignHCenter)
            ->SetAlignment(Qt::AlignRight);
        summed << QLatin1String(c[0]);
    }
    // These fields stay out of `summed`, because their footers are written as text further down.
    for (const auto& c : sums)
        columns.Add(QLatin1String(c[0]), QString::fromUtf8(c[2]), 90, Qt::AlignHCenter)
            ->SetAlignment(Qt::AlignRight);
    SetupGridFooter(DBGridEh1, summed.join(QLatin1Char(',')), FooterMode::Totals, fvtSum);
    const Payments::Statement table = Payments::YearTotals(
        Payments::ParseYear(ComboBox2->Text()), SharedConnection && SharedConnection->Server());
    if (RunSQL(ADOQuery1, table.sql, table.values)) {
        // The money's totals in fen, never summed as numbers with a point.
        for (const auto& c : sums) {
            const int field = ADOQuery1->FindField(QLatin1String(c[1]));
            // 64 bits, since an int would end at 2147483647 fen, which is 21,474,836.47 yuan. Text
            // that is no number adds 0.
            qint64 fen = 0;
            for (int r = 0; r < ADOQuery1->RecordCount(); ++r)
                fen += ADOQuery1->Value(r, field).toLongLong();
            for (int i = 0; i < columns.Count(); ++i)
                if (columns[i]->FieldName() == QLatin1String(c[0])) {
                    // The footer shows the given text instead of adding up the column.
                    columns[i]->Footer().ValueType = fvtStaticText;
                    columns[i]->Footer().Value = Money::Text(fen);
                }
        }
        DBGridEh1->FootersChanged();
    }
    const bool rows = ADOQuery1->Active();
    const int n = rows ? ADOQuery1->RecordCount() : 0;
    QStringList colleges;
    for (int r = 0; r < n; ++r) colleges << ADOQuery1->Value(r, 0);
    QList<TBarChart::Series> series;
    // Starts at 1 to leave out the registered count; the bars are the paid, the unpaid and the
    // refunded.
    for (int i = 1; i < 4; ++i) {
        TBarChart::Series set{QString::fromUtf8(counts[i][1]), {}};
        const int field = rows ? ADOQuery1->FindField(QLatin1String(counts[i][0])) : -1;
        for (int r = 0; r < n; ++r) set.values << ADOQuery1->VariantValue(r, field).toInt();
        series << set;
    }
    ChartView1->SetData(colleges, series);
}

int TFrm_Totals::GrandTotal() const {
    if (!ADOQuery1->Active()) return 0;
    // The field that holds the registered persons of a college has another name in each kind of
    // table, so it is chosen by the same test that chose the statement.
    const int field =
        ADOQuery1->FindField(Money() ? QStringLiteral("Registered") : QStringLiteral("Total"));
    int sum = 0;
    for (int r = 0; r < ADOQuery1->RecordCount(); ++r)
        sum += ADOQuery1->VariantValue(r, field).toInt();
    return sum;
}

void TFrm_Totals::DrawChart(const QStringList& names) {
    const bool rows = ADOQuery1->Active();
    const int n = rows ? ADOQuery1->RecordCount() : 0;
    QStringList colleges;
    for (int r = 0; r < n; ++r) colleges << ADOQuery1->Value(r, 0);
    QList<TBarChart::Series> series;
    for (int i = 0; i < names.size(); ++i) {
        TBarChart::Series set{names[i], {}};
        // CodeField(i) ties the name at position i to its field, so `names` must be in the order
        // of the codes given to Totals::Table.
        const int field = rows ? ADOQuery1->FindField(Totals::CodeField(i)) : -1;
        for (int r = 0; r < n; ++r) set.values << ADOQuery1->VariantValue(r, field).toInt();
        series << set;
    }
    ChartView1->SetData(colleges, series);
}

void TFrm_Totals::BitBtn1Click(QObject*) { Refresh(); }

void TFrm_Totals::BitBtn2Click(QObject*) {
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("参保人数统计"));
}

void TFrm_Totals::BitBtn3Click(QObject*) {
    SaveDialog2->FileName = QStringLiteral("参保人数统计图");
    if (!SaveDialog2->Execute()) return;
    // Either case counts as the ending: 图.PNG stays as it is, 图 becomes 图.png.
    if (!SaveDialog2->FileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        SaveDialog2->FileName += QStringLiteral(".png");
    if (!ChartView1->Picture().save(SaveDialog2->FileName, "PNG"))
        ShowMsg(QStringLiteral("导出失败！请检查..."), MsgKind::Warning);
    else
        files::MakeOwnerOnly(SaveDialog2->FileName);
}

void TFrm_Totals::BitBtn4Click(QObject*) {
    // The closing line gives the persons counted, not the number of rows, which are colleges.
    TGridPrint print(DBGridEh1, QStringLiteral("参保人数统计"),
                     PrintHeading({QStringLiteral("统计项目：") + ComboBox1->Text()}),
                     PersonsClosing(GrandTotal()));
    // The chart after the table, drawn at twice the screen's density for paper.
    print.AddPicture(ChartView1->Picture(2));
    // PreviewGridPrint works on a copy of `print`, so the picture has to be added before it.
    PreviewGridPrint(print, this);
}

void TFrm_Totals::BitBtn5Click(QObject*) { Close(); }
