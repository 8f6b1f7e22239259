#pragma once
#include "platform/Forms.h"

class QLineEdit;

namespace rk {

// Shown while the program starts; the watch window unloads it when it has loaded.
class frmSplash : public plat::Form {
    Q_OBJECT
public:
    frmSplash();
    void Form_Load() override;
protected:
    void paintEvent(class QPaintEvent* e) override;
};

// The busy window of the start-up purges.
class frmPleaseWait : public plat::Form {
    Q_OBJECT
public:
    frmPleaseWait();
    void Form_Load() override;
    QLineEdit* Text1 = nullptr;
};

} // namespace rk
