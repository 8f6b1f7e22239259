#pragma once
// The history row editor: one end-of-day row of the Symbol Properties ticker, a new
// day (add mode, opened by Add on the History tab) or the day chosen in the History
// grid (edit mode, opened by a double-click on it). Apply stores the row and refills
// the grid; OK applies and closes; Cancel closes.
#include "platform/Forms.h"
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rk {

class frmAddEditHistory : public plat::Form {
    Q_OBJECT
public:
    frmAddEditHistory();
    void Form_Load() override;

    bool addMode() const { return addMode_; }
    // The stored date of the day loaded in edit mode (empty in add mode or after Apply).
    QString editedDay() const { return editIso_; }

    // True when the day was stored; gEditError is set when Apply stopped on a check.
    bool cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLineEdit *txtDate = nullptr, *txtOpen = nullptr, *txtHigh = nullptr, *txtLow = nullptr, *txtClose = nullptr,
              *txtVolume = nullptr, *txtSymbol = nullptr;
    QLabel *lblDate = nullptr, *lblSymbol = nullptr;
    // The day being edited, shown in edit mode in place of the date box.
    QLabel* lblEditDay = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr, *cmdApply = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void resetBoxes();
    bool addMode_ = true;
    QString editIso_;
};

} // namespace rk
