/*
 * Checks the text of a line edit when it loses the focus. CheckEditText holds the rule for each
 * kind and knows nothing of windows. ValidateEdit decides whether to check at all (only in the
 * active window, and not when the focus went to a cancel-like button), reports a failure and
 * returns focus to the edit. The globals gEditFailed and gEditError carry the outcome between
 * calls.
 */
#include "ravenmark/shell/fncEdits.h"
#include "ravenmark/shell/Global.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Forms.h"
#include "platform/Prompter.h"
#include <QApplication>
#include <QLineEdit>

namespace rk {

EditCheck CheckEditText(const QString& text, int kind)
{
    // The result starts as the text itself and is changed only for an integer with a point.
    EditCheck c{{}, text};
    switch (kind) {
    case EditDate:
        // A date names a day: a time alone is no date.
        if (!plat::toDay(text)) c.message = "Must be a valid date.";
        break;
    case EditNumber:
        if (!plat::toNumber(text)) c.message = "Must be numeric.";
        break;
    case EditInteger: {
        if (!plat::toNumber(text)) c.message = "Must be numeric.";
        int point = text.indexOf('.');
        if (point >= 0) {
            // "12.00" gives the result "12"; "12.5" is refused.
            if (plat::val(text.mid(point + 1)) == 0) {
                c.result = text.left(point);
            } else {
                c.message = "Must be an integer.";
            }
        }
        break;
    }
    default:
        break;
    }
    return c;
}

static QString windowName(QWidget* w)
{
    // The window a control belongs to: the nearest Form above it.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* f = qobject_cast<plat::Form*>(p)) return f->name();
    }
    return {};
}

QString ValidateEdit(QLineEdit* ctl, int kind, const QString& skipControls)
{
    if (!ctl) return {};
    plat::Form* active = plat::Forms::activeForm();
    // A control whose window is not the active form is passed unchecked, with its text as it is.
    if (!active || windowName(ctl) != active->name()) return ctl->text();

    QWidget* focus = QApplication::focusWidget();
    if (!focus) return ctl->text();
    QString list = skipControls.isEmpty() ? QString() : skipControls + ",";
    list += "cmdCancel,cmdFind,cmdRefresh,cmdHelp,cmdFindSymbol";
    const QStringList names = list.split(',', Qt::SkipEmptyParts);
    if (names.contains(focus->objectName())) return ctl->text();

    // The one call that follows a failed check is passed unchecked; the flag is then cleared.
    if (gEditFailed) {
        gEditFailed = 0;
        return ctl->text();
    }

    gEditError = 0;
    // "t" or "T" in a date box becomes today as mm/dd/yyyy before the check.
    if (kind == EditDate && (ctl->text() == "t" || ctl->text() == "T"))
        ctl->setText(plat::formatDate(plat::today(), "mm/dd/yyyy"));
    EditCheck c = CheckEditText(ctl->text(), kind);
    if (!c.message.isEmpty()) {
        // gEditError is -1 only while the message box is shown; gEditFailed stays -1 until the
        // next call.
        gEditError = -1;
        gEditFailed = -1;
        plat::msgBox(c.message, plat::vbExclamation | plat::vbOKOnly, "Edit");
        ctl->setFocus();
        ctl->setSelection(0, ctl->text().length());
        gEditError = 0;
        return c.result;
    }
    gEditFailed = 0;
    return c.result;
}

} // namespace rk
