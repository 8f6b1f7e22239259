#pragma once
// The add-symbol dialog: adds a symbol of the Symbol table to the watch list and,
// optionally, to the realtime list.
#include "platform/Forms.h"
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace plat { class Database; }

namespace rk {

// False for the markets that no broker quotes in realtime: the text ends with ".L",
// ".V", ".M" or ".TO" (exact case).
bool RealtimeAllowedFor(const QString& text);

class frmInsertSymbolRK : public plat::Form {
    Q_OBJECT
public:
    frmInsertSymbolRK();

    void Form_Load() override;
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void txtSymbol_Change();
    void txtSymbol_LostFocus();

    QLabel* Label1 = nullptr;
    QLineEdit* txtSymbol = nullptr;
    QCheckBox* chkEnableRt = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void refocus();
};

} // namespace rk
