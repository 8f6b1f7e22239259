#pragma once
// The polling-frequency dialog: the interval between polls, in minutes.
#include "platform/Forms.h"
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace rk {

// Takes a valid interval (a whole number of minutes from 1 to 1440) into use at
// once: through the watch window's frequency box when that window is open, else by
// storing General\WatchFrequency and the interval in use directly. Nothing happens
// for any other text; returns the interval taken.
std::optional<int> ApplyPollFrequency(const QString& text);

class frmPollingFrequency : public plat::Form {
    Q_OBJECT
public:
    frmPollingFrequency();

    void Form_Load() override;
    // True when the interval was valid and taken into use; otherwise the text is
    // reported and the box gets the focus back with its text selected.
    bool cmdApply_Click();
    void cmdClose_Click();
    void cmdCancel_Click();

    QLabel* lblFrequency = nullptr;
    QLineEdit* txtFrequency = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace rk
