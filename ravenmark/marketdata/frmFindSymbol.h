#pragma once
// The find-symbol dialog: finds tickers by company name or by symbol and hands the
// chosen one to the main window's symbol box.
#include "platform/Forms.h"
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace rk {

class frmFindSymbol : public plat::Form {
    Q_OBJECT
public:
    frmFindSymbol();

    void Form_Load() override;
    void chkBySymbol_Click();
    void txtCompanyName_GotFocus();
    void cmdFind_Click();
    void cmbSymbolList_Click();
    void cmdOK_Click();

    QLabel* lblCompanyName = nullptr;
    QLineEdit* txtCompanyName = nullptr;
    QLabel* lblSymbols = nullptr;
    QComboBox* cmbSymbolList = nullptr;
    QCheckBox* chkBySymbol = nullptr;
    QRadioButton* optStartsWith = nullptr;
    QRadioButton* optContains = nullptr;
    QPushButton* cmdFind = nullptr;
    QPushButton* cmdOK = nullptr;

    // For each entry of the result list, the other column of its row.
    QStringList mPairedText;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace rk
