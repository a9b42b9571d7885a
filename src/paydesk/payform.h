#pragma once
// What the windows of the money build alike: a labelled drop-down or field in a row, the year
// and filter drop-downs, money footers that are exact sums of fen, and the window over the
// year's list of registrations with their payments that 人员缴费 and 参保数据查询 both are.
#include <QString>
#include <initializer_list>

#include "payments/payments.h"
#include "platform/ado/ado.h"
#include "platform/controls/form.h"
#include "platform/grid/dbgrideh.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;
class TComboBox;
class TEdit;
class TLabel;
class TSaveDialog;

namespace PayForm {

// A label (UTF-8 caption) and a drop-down list named `name`, added to `row`.
TComboBox* AddCombo(QWidget* parent, QBoxLayout* row, const char* name, const char* caption,
                    int width = 120);
// A label and an entry field.
TEdit* AddEdit(QWidget* parent, QBoxLayout* row, const char* name, const char* caption,
               int width = 100);

// The insured years offered, the current one chosen.
void FillYears(TComboBox* box);
// The year chosen; 0 for none.
int ChosenYear(const TComboBox* box);
// 全部 / 已缴费 / 未缴费 / 已退付, 全部 chosen.
void FillStates(TComboBox* box);
Payments::State ChosenState(const TComboBox* box);

// A lookup's rows after 全部内容, which is chosen.
void FillAll(TComboBox* box, const QString& sql);
// The code of a lookup's choice; empty for 全部内容.
QString Chosen(const TComboBox* box);

// The sum of the whole fen of `field` over every row of `query`.
qint64 SumFen(const TADOQuery* query, const char* field);

// One footer line under `grid`: "合计" under its first column, the count under `countField`
// and the sums as money under the fields of `sums` (field name, fen).
void SetMoneyFooter(TDBGridEh* grid, const QString& countField, qint64 count,
                    const QList<QPair<QString, qint64>>& sums);

}  // namespace PayForm

// The year's registrations with their payments: 参保年度, 学院, 班级 and 缴费状态 in the first row
// of filters, the list below with the count and the money's sums in its footer once all its rows
// are in, and its export. An MDI child, freed when closed.
class TPayListForm : public TForm {
    Q_OBJECT
  public:
    TComboBox* ComboBox1;      // 参保年度
    TComboBox* ComboBox2;      // 学院
    TComboBox* ComboBox3;      // 班级
    TComboBox* ComboBox4;      // 缴费状态
    TDBGridEh* DBGridEh1;      // the registrations with their payment
    TADOQuery* ADOQuery1;      // the list
    TSaveDialog* SaveDialog1;  // the export

    void FormShow(QObject* Sender);  // the colleges and classes
    void FormClose(QObject* Sender, TCloseAction& Action);
    void ComboBox2Change(QObject* Sender);  // college: its classes

    // Year, college, class and state as chosen.
    Payments::Filter CurrentFilter() const;

  protected:
    TPayListForm(QWidget* parent, const char* name, const char* caption);
    // The window's rows from the top: the row of filters holds the four drop-downs.
    QVBoxLayout* Rows() const { return rows_; }
    QHBoxLayout* Filters() const { return filters_; }
    // The list, with `columns`, below the rows added so far.
    void AddList(std::initializer_list<TColumnDefEh> columns);
    // Opens the list of `filter`. False when it could not be read (the clerk was told).
    bool OpenList(const Payments::Filter& filter);
    // After the college changed and its classes were filled.
    virtual void CollegeChanged() {}

  private:
    void ShowSums();

    QVBoxLayout* rows_;
    QHBoxLayout* filters_;
};
