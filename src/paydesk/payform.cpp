#include "paydesk/payform.h"

#include <QBoxLayout>

#include "payments/money.h"
#include "platform/controls/controls.h"
#include "platform/grid/dbgrideh.h"

namespace PayForm {

namespace {

TLabel* AddLabel(QWidget* parent, QBoxLayout* row, const char* caption, QWidget* buddy) {
    auto* label = new TLabel(parent);
    label->setCaption(QString::fromUtf8(caption));
    label->setBuddy(buddy);
    row->addWidget(label);
    row->addWidget(buddy);
    return label;
}

}  // namespace

TComboBox* AddCombo(QWidget* parent, QBoxLayout* row, const char* name, const char* caption,
                    int width) {
    auto* box = new TComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setStyle(csDropDownList);
    box->setMinimumWidth(width);
    AddLabel(parent, row, caption, box);
    return box;
}

TEdit* AddEdit(QWidget* parent, QBoxLayout* row, const char* name, const char* caption, int width) {
    auto* edit = new TEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(width);
    AddLabel(parent, row, caption, edit);
    return edit;
}

void FillYears(TComboBox* box) {
    box->Items().Clear();
    for (int year : Payments::OfferedYears()) box->Items().Add(QString::number(year));
    box->setItemIndex(0);
}

int ChosenYear(const TComboBox* box) { return Payments::ParseYear(box->Text()); }

void FillStates(TComboBox* box) {
    box->Items().Clear();
    for (const char* s : {"全部", "已缴费", "未缴费", "已退付"})
        box->Items().Add(QString::fromUtf8(s));
    box->setItemIndex(0);
}

Payments::State ChosenState(const TComboBox* box) {
    switch (box->ItemIndex()) {
        case 1:
            return Payments::State::Paid;
        case 2:
            return Payments::State::Unpaid;
        case 3:
            return Payments::State::Refunded;
        default:
            return Payments::State::All;
    }
}

void SetMoneyFooter(TDBGridEh* grid, const QString& countField, qint64 count,
                    const QList<QPair<QString, qint64>>& sums) {
    grid->SetFooterRowCount(1);
    TDBGridColumnsEh& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TColumnFooterEh& footer = columns[i]->Footer();
        footer.ValueType = fvtStaticText;
        footer.Value.clear();
        const QString field = columns[i]->FieldName();
        if (i == 0) footer.Value = QStringLiteral("合计");
        if (field == countField) footer.Value = QStringLiteral("%1 人").arg(count);
        for (const auto& [name, fen] : sums)
            if (field == name) footer.Value = Money::Text(fen);
    }
    grid->FootersChanged();
}

}  // namespace PayForm
