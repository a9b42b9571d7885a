#pragma once
// Entry fields in groups: emptying, enabling or disabling the edit boxes, combo boxes and check
// boxes of panels or of a whole form, and the input method of a field on entry, steered by its
// Tag and Hint code.
#include <QList>
#include <QString>
#include <initializer_list>

class QObject;
class QWidget;

// The input method the user picked in the registration window; empty at start.
extern QString PreferredImeName;

// Modes of the reset routines.
enum ResetMode { rmClear = 0, rmEnable = 1, rmDisable = 2 };

// Mode 0 clears (edit: "" or "0" for Hint "105"/"205"; combo box: no entry selected; check box:
// ticked), 1 enables, 2 disables the entry controls that sit directly on each panel; any other
// control, and controls on nested panels, are left alone.
void ResetPanels(const QList<QWidget*>& panels, int mode);
void ResetPanels(std::initializer_list<QWidget*> panels, int mode);
// The same for every entry control of the form, wherever it sits.
void ResetFormControls(QWidget* form, int mode);

// OnEnter handler of entry fields: Tag > 0 follows the Hint code (102/202 open the input method
// with PreferredImeName, any other number closes it, no number changes nothing), Tag < 0 always
// closes it, Tag 0 leaves the field alone.
void ApplyImeOnEnter(QObject* sender);
