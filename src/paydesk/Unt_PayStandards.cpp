/*
 * Edits the amounts due of one year, one field per identity status. The constructor reads the
 * stored amounts into standards_ and builds Edits in the same order, so a shared index ties a
 * field to its status. Saving parses the fields into a third list with that index and writes only
 * the entries that differ from standards_.
 */
#include "paydesk/Unt_PayStandards.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "payments/money.h"
#include "platform/controls/application.h"
#include "round/roundform.h"

TFrm_PayStandards::TFrm_PayStandards(int year, QWidget* parent) : TForm(parent), year_(year) {
    RoundForm::Setup(this, "Frm_PayStandards", "缴费标准", 320, 200);
    setWindowFlag(Qt::Dialog);
    auto* layout = new QVBoxLayout(this);
    Label1 = new TLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCaption(
        QStringLiteral("%1 年度各身份情况的应缴金额（元），不设标准的留空").arg(year));
    layout->addWidget(Label1);
    auto* table = new QGridLayout;
    try {
        // If the read fails, standards_ stays empty and the dialog opens with its buttons but
        // without amount fields.
        standards_ = Payments::Standards(SharedConnection, year);
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
    }
    for (int i = 0; i < standards_.size(); ++i) {
        auto* label = new TLabel(this);
        label->setCaption(standards_.at(i).statusName);
        auto* edit = new TEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        // A status without a standard has no value in fen and its field stays empty; a stored 0 is
        // a value and is shown.
        if (standards_.at(i).fen) edit->setText(Money::Text(*standards_.at(i).fen));
        label->setBuddy(edit);
        table->addWidget(label, i, 0);
        table->addWidget(edit, i, 1);
        Edits << edit;
    }
    layout->addLayout(table);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = RoundForm::AddButton(this, buttons, "BitBtn1", "保  存");
    BitBtn2 = RoundForm::AddButton(this, buttons, "BitBtn2", "取  消");
    layout->addLayout(buttons);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_PayStandards::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_PayStandards::BitBtn2Click);
}

void TFrm_PayStandards::BitBtn1Click(QObject*) {
    // Every amount checked before any is written.
    QList<std::optional<qint64>> amounts;
    for (int i = 0; i < Edits.size(); ++i) {
        const QString text = Edits.at(i)->Text().trimmed();
        if (text.isEmpty()) {
            // An empty field means no standard, which is kept apart from an amount of 0.
            amounts << std::nullopt;
            continue;
        }
        const std::optional<qint64> fen = Money::Parse(text);
        if (!fen) {
            ShowMsg(QStringLiteral("“%1”的金额无效，请输入如 380 或 380.50 的金额")
                        .arg(standards_.at(i).statusName),
                    MsgKind::Warning);
            Edits.at(i)->setFocus();
            // Leaves before the writing loop, with the focus on the field to correct.
            return;
        }
        amounts << fen;
    }
    try {
        for (int i = 0; i < amounts.size(); ++i) {
            // Unchanged entries cause no write. Two missing values compare equal, but a missing
            // value and 0 do not, so typing 0 into an empty field sets a standard of 0.
            if (amounts.at(i) == standards_.at(i).fen) continue;
            if (amounts.at(i))
                Payments::SetStandard(SharedConnection, year_, standards_.at(i).statusCode,
                                      *amounts.at(i));
            else
                Payments::ClearStandard(SharedConnection, year_, standards_.at(i).statusCode);
        }
    } catch (const Exception& e) {
        // The dialog stays open and standards_ keeps the amounts first read, so another save
        // compares with those again.
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    setModalResult(mrOk);
}

void TFrm_PayStandards::BitBtn2Click(QObject*) { setModalResult(mrCancel); }
