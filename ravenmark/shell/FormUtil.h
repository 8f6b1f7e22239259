#pragma once
// Placing controls and windows in twips, the unit the window layouts are given in.
#include "platform/Twips.h"
#include <QAbstractButton>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyle>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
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

// The width a button needs for its caption: the text and the style's margins and
// frame. A push button's size hint also holds the style's smallest button width,
// which a short caption such as "OK" does not need.
inline int buttonNeedPx(QWidget* w)
{
    auto* b = qobject_cast<QPushButton*>(w);
    if (!b || !b->icon().isNull()) return w->sizeHint().width();
    QString text = b->text();
    text.replace(QLatin1String("&&"), QString(QChar(0x1))).remove(QLatin1Char('&')).replace(QChar(0x1), QLatin1Char('&'));
    QStyle* st = b->style();
    int need = b->fontMetrics().horizontalAdvance(text) + st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
               2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    if (b->autoDefault() || b->isDefault()) need += 2 * st->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, b);
    return need;
}

inline void placeTw(QWidget* w, int left, int top, int width, int height)
{
    int x = plat::twipsToPx(left), wd = plat::twipsToPx(width);
    // A button whose caption does not fit in this font grows to the left, as far as
    // its parent's left edge; past that it grows to the right.
    if (qobject_cast<QAbstractButton*>(w)) {
        const int need = buttonNeedPx(w);
        if (need > wd) {
            x = std::max(0, x - (need - wd));
            wd = need;
        }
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
