#pragma once
// The alert window: the alert text on red, a check box that disables the watch of
// the alert's symbol, and OK. Each alert gets its own window, shown without an
// owner and without waiting; it lives on after the pass that opened it.
#include <QDialog>
#include <functional>
#include <QList>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pollwright {

class frmNotify : public QDialog {
    Q_OBJECT
public:
    explicit frmNotify(QWidget* parent = nullptr);
    ~frmNotify() override;

    // Takes the text from gAlertMessage and the box's state from gDB.
    void Form_Load();
    QString symbol() const { return symbol_; }

    QLabel* lblNotify = nullptr;
    QCheckBox* chkDisable = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The alert windows that are open, oldest first.
    static QList<frmNotify*> openWindows();
    // Tests: runs each time the box's write finds the file held by another program
    // (the write is then tried again from a timer).
    static void setBusyHookForTesting(std::function<void()> hook);

public slots:
    void chkDisable_Click();
    void cmdCancel_Click();

private:
    // Sizes the label, the box and the window to their texts.
    void fitText();
    QString symbol_;
    // Its place among the open alert windows (see alertPlace).
    int slot_ = 0;
};

// Where an alert window of `size` in cascade slot `slot` goes: the designed place moved
// `step` pixels right and down per slot, so that alerts open at the same time can all
// be seen. Slots that would take the window past the right or bottom edge of `area`
// wrap around to the designed place.
QPoint alertPlace(QPoint designed, QSize size, int slot, const QRect& area, int step);

// Puts text into gAlertMessage, opens a new alert window and shows it modeless.
frmNotify* showAlert(const QString& text);

} // namespace pollwright
