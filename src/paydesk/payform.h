#pragma once
// What the windows of the money build alike: a labelled drop-down or field in a row, the year
// and filter drop-downs, and money footers that are exact sums of fen.
#include <QString>

#include "payments/payments.h"

class QBoxLayout;
class QWidget;
class TComboBox;
class TDBGridEh;
class TEdit;
class TLabel;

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

// One footer line under `grid`: "合计" under its first column, the count under `countField`
// and the sums as money under the fields of `sums` (field name, fen).
void SetMoneyFooter(TDBGridEh* grid, const QString& countField, qint64 count,
                    const QList<QPair<QString, qint64>>& sums);

}  // namespace PayForm
