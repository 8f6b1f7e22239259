#pragma once
// The New Portfolio dialog: adds a portfolio with its name and description and
// refills the portfolio window's list.
#include "platform/Forms.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace rk {

class frmNewPortfolio : public plat::Form {
    Q_OBJECT
public:
    frmNewPortfolio();
    void Form_Load() override;

    // True when the portfolio was added.
    bool cmdApply_Click();
    void cmdOK_Click();           // closes only when the portfolio was added
    void cmdCancel_Click();
    void txtName_LostFocus();

    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit* txtName = nullptr;
    QPlainTextEdit* txtDescription = nullptr;
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr, *cmdApply = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void limitDescription();
    void focusName();
};

} // namespace rk
