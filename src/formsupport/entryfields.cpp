/*
 * Applies one action to a group of entry controls, and sets the input method of a single control
 * when it is entered. ResetPanels and ResetFormControls only choose the widgets; ResetControl does
 * the work and skips whatever is no edit, combo or check box. ApplyImeOnEnter stands apart and
 * reads PreferredImeName at each entry, so a new choice takes effect at the next text field
 * entered.
 */
#include "formsupport/entryfields.h"

#include <QWidget>

#include "platform/controls/controls.h"

QString PreferredImeName;

namespace {

void ResetControl(QWidget* control, ResetMode mode, bool clearComboText) {
    auto* edit = qobject_cast<TEdit*>(control);
    auto* combo = qobject_cast<TComboBox*>(control);
    auto* check = qobject_cast<TCheckBox*>(control);
    if (!edit && !combo && !check) return;
    switch (mode) {
        case ResetMode::Clear:
            if (edit) {
                // Exactly the code's text: "0105" is no number code.
                const QString& hint = edit->Hint;
                const bool number = hint == QString::number(HintCode::Number) ||
                                    hint == QString::number(HintCode::OtherNumber);
                edit->setText(number ? QStringLiteral("0") : QString());
            } else if (combo) {
                // Only ResetFormControls asks for this; after ResetPanels the combo box gets just
                // the index -1.
                if (clearComboText) combo->setText(QString());
                combo->setItemIndex(-1);
            } else {
                check->setChecked(true);
            }
            break;
        case ResetMode::Enable:
        case ResetMode::Disable:
            control->setEnabled(mode == ResetMode::Enable);
            break;
        default:
            break;
    }
}

}  // namespace

void ResetPanels(const QList<QWidget*>& panels, ResetMode mode) {
    for (QWidget* panel : panels) {
        if (!panel) continue;
        const auto children = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) ResetControl(child, mode, false);
    }
}

void ResetPanels(std::initializer_list<QWidget*> panels, ResetMode mode) {
    ResetPanels(QList<QWidget*>(panels), mode);
}

void ResetFormControls(QWidget* form, ResetMode mode) {
    if (!form) return;
    const auto controls = form->findChildren<QWidget*>();
    for (QWidget* control : controls) ResetControl(control, mode, true);
}

void ApplyImeOnEnter(QObject* sender) {
    TControlCodes* codes = ControlCodes(sender);
    if (!codes) return;
    auto* edit = qobject_cast<TEdit*>(sender);
    auto* combo = qobject_cast<TComboBox*>(sender);
    // Stays null for a sender that is neither edit nor combo box, hence the null tests before each
    // use.
    TImeSettings* ime = edit ? static_cast<TImeSettings*>(edit) : combo;
    auto close = [ime] {
        if (!ime) return;
        ime->ImeMode = imClose;
        ime->ImeName.clear();
    };
    if (codes->Tag > 0) {
        bool ok = false;
        const int code = codes->Hint.toInt(&ok);
        if (!ok) return;
        // With Tag 1, Hint "102" goes on to open the input method and "105" closes it. The Hint is
        // read as a number here, so "0102" counts as 102, unlike the exact text match in
        // ResetControl.
        if (code != HintCode::Text && code != HintCode::OtherText) {
            close();
            return;
        }
        if (edit) {
            edit->ImeName = PreferredImeName;
        } else if (combo) {
            // A pure drop-down list takes no free text, so it gets no named input method; styles
            // other than these two keep the name they have.
            if (combo->Style() == csDropDown)
                combo->ImeName = PreferredImeName;
            else if (combo->Style() == csDropDownList)
                combo->ImeName.clear();
        }
        if (ime) ime->ImeMode = imOpen;
    } else if (codes->Tag < 0) {
        close();
    }
}
