#pragma once
#include "platform/Forms.h"

class QLabel;
class QPushButton;

namespace rk {

class frmQuickStart : public plat::Form {
    Q_OBJECT
public:
    frmQuickStart();
    void Form_Load() override;
    void cmdPrint_Click();
    void cmdGetFreeQuoteData_Click();
    void Command1_Click();
    // The free-data page: the host from services.ini ("FreeData") and the path "/stocks/".
    static QString FreeDataUrl();
    QPushButton* cmdPrint = nullptr;
    QPushButton* cmdGetFreeQuoteData = nullptr;
    QPushButton* Command1 = nullptr;
    QLabel* labels[13] = {};
private:
    void FitLabels();
};

} // namespace rk
