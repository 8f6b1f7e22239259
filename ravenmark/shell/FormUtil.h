#pragma once
// Placing controls and windows in twips, the unit the window layouts are given in.
#include "platform/Twips.h"
#include <QAbstractButton>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <utility>

namespace rk {

// A child control made and named in one step: named<QPushButton>(this, "cmdOK", "&OK").
template <class W, class... Args>
W* named(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

inline void placeTw(QWidget* w, int left, int top, int width, int height)
{
    int x = plat::twipsToPx(left), wd = plat::twipsToPx(width);
    // A button whose caption does not fit in this font grows to the left.
    if (qobject_cast<QAbstractButton*>(w) && w->sizeHint().width() > wd) {
        x -= w->sizeHint().width() - wd;
        wd = w->sizeHint().width();
    }
    w->setGeometry(x, plat::twipsToPx(top), wd, plat::twipsToPx(height));
}

// Screen size in twips.
inline QSize screenTwips()
{
    QScreen* s = QGuiApplication::primaryScreen();
    QSize px = s ? s->geometry().size() : QSize(1024, 768);
    return {plat::pxToTwips(px.width()), plat::pxToTwips(px.height())};
}

// Sizes a top-level window (client area in twips) and centres it horizontally;
// top in twips is computed by the caller from the screen height.
inline void placeWindowTw(QWidget* w, int width, int height, int top)
{
    QSize scr = screenTwips();
    w->setFixedSize(plat::twipsToPx(width), plat::twipsToPx(height));
    w->move(plat::twipsToPx((scr.width() - width) / 2), plat::twipsToPx(top));
}

} // namespace rk
