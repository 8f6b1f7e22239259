/*
 * Declares the borderless About dialog: a picture label painted when the dialog is built, text set
 * on that label at load, and an OK button that unloads the dialog.
 */
#pragma once
#include "platform/Forms.h"
#include <QString>

class QLabel;
class QPushButton;

namespace rk {

class frmHelpAbout : public plat::Form {
    Q_OBJECT
public:
    frmHelpAbout();
    void Form_Load() override;
    void cmdOK_Click();
    // The lines printed onto the picture.
    static QString AboutText(const QString& version, const QString& versionDate);
    QLabel* Picture1 = nullptr;
    QPushButton* cmdOK = nullptr;
};

} // namespace rk
