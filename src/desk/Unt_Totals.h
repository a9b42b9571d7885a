#pragma once
// The totals window: how many are registered per college and person category, or per college
// and identity status, as a table with row and column totals and as a bar chart of the same
// table. Read when the window opens and on 刷  新; both can be exported, the table printed.
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class TBarChart;
class TDBGridEh;
class TSaveDialog;
namespace Ui {
class TFrm_Totals;
}

class TFrm_Totals : public TForm {
    Q_OBJECT
  public:
    explicit TFrm_Totals(QWidget* parent = nullptr);
    ~TFrm_Totals() override;

    TPanel* Panel1;            // the choice and the buttons
    TLabel* Label1;            // 统计项目
    TComboBox* ComboBox1;      // 人员类别, 身份情况 or 缴费情况
    TComboBox* ComboBox2;      // the insured year of 缴费情况
    TBitBtn* BitBtn1;          // 刷  新
    TBitBtn* BitBtn2;          // 导出表格
    TBitBtn* BitBtn3;          // 导出图表
    TBitBtn* BitBtn4;          // 打  印
    TBitBtn* BitBtn5;          // 退  出
    TDBGridEh* DBGridEh1;      // the table: a row per college, a column per code
    TBarChart* ChartView1;     // the same counts as bars
    TADOQuery* ADOQuery1;      // the table
    TADOQuery* ADOQuery2;      // the codes that make its columns
    TDataSource* DataSource1;  // ADOQuery1 to the grid
    TSaveDialog* SaveDialog1;  // the table's export
    TSaveDialog* SaveDialog2;  // the chart as PNG

    void FormCreate();
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox1Change(QObject* Sender);  // another item counted: refresh
    void BitBtn1Click(QObject* Sender);     // 刷  新
    void BitBtn2Click(QObject* Sender);     // 导出表格
    void BitBtn3Click(QObject* Sender);     // 导出图表
    void BitBtn4Click(QObject* Sender);     // 打  印
    void BitBtn5Click(QObject* Sender);     // 退  出

    // Reads the table again and draws the chart from it.
    void Refresh();
    // The sum of the table's totals: everyone counted.
    int GrandTotal() const;

  private:
    void DrawChart(const QStringList& names);
    // 缴费情况: per college the registered, paid, unpaid and refunded, and the sums of money.
    void RefreshMoney();
    bool Money() const { return ComboBox1->ItemIndex() == 2; }

    std::unique_ptr<Ui::TFrm_Totals> ui_;
};
