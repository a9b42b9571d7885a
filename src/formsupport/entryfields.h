#pragma once
// Entry fields in groups: emptying, enabling or disabling the edit boxes, combo boxes and check
// boxes of panels or of a whole form, and the input method of a field on entry, steered by its
// Tag and Hint code.
#include <QList>
#include <QString>
#include <cstdint>
#include <initializer_list>

class QObject;
class QWidget;

// The input method the user picked in the registration window; empty at start.
extern QString PreferredImeName;

// What the entry fields of a data-entry window hold; the window keeps it in its EditState.
enum class TEditState : std::uint8_t {
    None = 0,    // the window has not opened yet
    Modify = 2,  // a stored row, loaded for correction
    Add = 3,     // a new row
};

// Modes of the reset routines; a value outside the list does nothing.
enum class ResetMode { Clear = 0, Enable = 1, Disable = 2 };

// The Hint codes of entry fields (the Hint holds one of them as decimal text).
namespace HintCode {
// Text fields: the input method opens on entry, with PreferredImeName.
constexpr int Text = 102;
constexpr int OtherText = 202;
// Number fields: cleared to "0"; the input method closes on entry, as for every other number.
constexpr int Number = 105;
constexpr int OtherNumber = 205;
}  // namespace HintCode

// Clear empties the edit boxes (to "0" for the number codes), selects no entry in combo boxes and
// ticks check boxes; Enable and Disable act on the same controls: those that sit directly on each
// panel. Any other control, and controls on nested panels, are left alone.
void ResetPanels(const QList<QWidget*>& panels, ResetMode mode);
void ResetPanels(std::initializer_list<QWidget*> panels, ResetMode mode);
// The same for every entry control of the form, wherever it sits.
void ResetFormControls(QWidget* form, ResetMode mode);

// OnEnter handler of entry fields: Tag > 0 follows the Hint code (the text codes open the input
// method with PreferredImeName, any other number closes it, no number changes nothing), Tag < 0
// always closes it, Tag 0 leaves the field alone.
void ApplyImeOnEnter(QObject* sender);
