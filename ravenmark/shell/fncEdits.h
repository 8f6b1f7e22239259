#pragma once
// Checking a text box's content when it loses the focus.
#include <QString>

class QLineEdit;

namespace rk {

enum EditKind { EditDate = 1, EditNumber = 2, EditInteger = 3 };

// Checks ctl's text by kind (1 a date, "t"/"T" meaning today; 2 a number; 3 a whole
// number, a point followed only by zeros being dropped) while ctl's window is the
// active one and the focus did not go to a cancel-like button. Reports a failure in
// a box titled "Edit", puts the focus back with the text selected and sets
// gEditFailed. Returns the text the caller stores back into the box.
QString ValidateEdit(QLineEdit* ctl, int kind, const QString& skipControls = {});

// The check itself, without windows: the failure message (empty when the text
// passes) and the result text.
struct EditCheck {
    QString message;
    QString result;
};
EditCheck CheckEditText(const QString& text, int kind);

} // namespace rk
