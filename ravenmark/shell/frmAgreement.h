#pragma once
// The two first-run agreement windows. Each is left only by one of its buttons;
// declining ends the program (the start-up reads accepted()).
#include "platform/Forms.h"

class QPushButton;
class QTextEdit;

namespace rk {

class frmAgreementBase : public plat::Form {
    Q_OBJECT
public:
    frmAgreementBase(const QString& name, const QString& caption, int textLeft, int textTop, int textW,
                     int textH, int buttonTop);
    void cmdOK_Click();
    void cmdCancel_Click();
    bool accepted() const { return accepted_; }
signals:
    // Emitted when a button is pressed, before the window unloads.
    void answered(bool accepted);
public:
    QTextEdit* Text1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
protected:
    void placeSelf();
    void keyPressEvent(class QKeyEvent* e) override;
    void Form_Unload(bool& cancel) override;
private:
    bool accepted_ = false;
    bool answered_ = false;
};

class frmDisclaimer : public frmAgreementBase {
    Q_OBJECT
public:
    frmDisclaimer();
    void Form_Load() override;
    static QString AgreementText(const QString& appName);
};

class frmAureate : public frmAgreementBase {
    Q_OBJECT
public:
    frmAureate();
    void Form_Load() override;
    static QString AgreementText();
};

} // namespace rk
