/*
 * Holds the logic of the bar that needs no window: it packs the settings record into a fixed
 * little-endian byte layout and reads it back with range checks against the screen, works out the
 * free band left by other bars' reservations, and keeps one lock file per edge so that only one
 * bar auto-hides at each edge. AppBarModel turns each change of state into an AppBarPlacement,
 * which says whether to reserve a band, where to put the window, its stacking and its taskbar
 * button; the caller applies it. A drag runs through dragMove calls and ends with dragEnd, which
 * stores the new size or floating rectangle and then calls setAppBarState. hitTest, sizing and
 * sizeLimits shape the user's mouse sizing, and showAutoHidden and autoHideTimerHides drive the
 * slide of an auto-hidden bar.
 */
#include "marquelle/AppBarModel.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace mq {

// Both bounds count as inside, so a point on the right or bottom edge of the rectangle is in it.
bool PointInRect(const BarRect& r, QPoint p)
{
    return r.left <= p.x() && p.x() <= r.right && r.top <= p.y() && p.y() <= r.bottom;
}

// ---- The record ------------------------------------------------------------------

AppBarRecord AppBarRecord::defaults(QSize screen)
{
    // Floating bars may grow to the whole screen, docked ones to half of it; a 1920x1080 screen
    // gives a docked maximum of 960x540.
    AppBarRecord r;
    r.FloatMaxWidth = screen.width();
    r.FloatMaxHeight = screen.height();
    r.DockedMaxWidth = screen.width() / 2;
    r.DockedMaxHeight = screen.height() / 2;
    return r;
}

void AppBarRecord::setFloatRect(const BarRect& r)
{
    FloatLeft = r.left;
    FloatTop = r.top;
    FloatRight = r.right;
    FloatBottom = r.bottom;
}

namespace {

// Little-endian, low byte first: the value 0x01020304 is written as the bytes 04 03 02 01.
void put32(QByteArray& b, int at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[at + i] = char((u >> (8 * i)) & 0xFF);
}

// Keeps only the low 16 bits, so -1 is written as FF FF.
void put16(QByteArray& b, int at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    b[at] = char(u & 0xFF);
    b[at + 1] = char((u >> 8) & 0xFF);
}

// Each byte goes through uint8_t first, so a byte with its high bit set does not sign-extend over
// the higher bytes.
std::int32_t get32(const QByteArray& b, int at)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// The int16_t cast makes FF FF read back as -1.
std::int16_t get16(const QByteArray& b, int at)
{
    return static_cast<std::int16_t>(std::uint16_t(std::uint8_t(b[at])) | (std::uint16_t(std::uint8_t(b[at + 1])) << 8));
}

} // namespace

QByteArray encodeAppBarRecord(const AppBarRecord& r)
{
    // The buffer starts zero-filled, so any byte no field writes stays 0; the offsets here must
    // match the ones decodeAppBarRecord reads.
    QByteArray b(kAppBarRecordSize, '\0');
    put32(b, 0, r.BlockSize);
    put32(b, 4, r.Edge);
    put32(b, 8, r.AllowedEdges);
    // A true flag is stored as the 16-bit -1; decoding treats any nonzero value as true.
    put16(b, 12, r.AutoHide ? -1 : 0);
    put16(b, 14, r.AlwaysOnTop ? -1 : 0);
    put16(b, 16, r.Animate ? -1 : 0);
    put32(b, 20, r.AnimationTime);
    put32(b, 24, r.WidthStep);
    put32(b, 28, r.HeightStep);
    put32(b, 32, r.LeftRightWidth);
    put32(b, 36, r.TopBottomHeight);
    put32(b, 40, r.FloatLeft);
    put32(b, 44, r.FloatTop);
    put32(b, 48, r.FloatRight);
    put32(b, 52, r.FloatBottom);
    put32(b, 56, r.FloatMinWidth);
    put32(b, 60, r.FloatMinHeight);
    put32(b, 64, r.FloatMaxWidth);
    put32(b, 68, r.FloatMaxHeight);
    put32(b, 72, r.DockedMinWidth);
    put32(b, 76, r.DockedMinHeight);
    put32(b, 80, r.DockedMaxWidth);
    put32(b, 84, r.DockedMaxHeight);
    put16(b, 88, r.TaskbarButton);
    return b;
}

std::optional<AppBarRecord> decodeAppBarRecord(const QByteArray& b, const BarRect& screen)
{
    // A record of any other length is refused before any field is read.
    if (b.size() != kAppBarRecordSize) return std::nullopt;
    AppBarRecord r;
    r.BlockSize = get32(b, 0);
    r.Edge = get32(b, 4);
    r.AllowedEdges = get32(b, 8);
    r.AutoHide = get16(b, 12) != 0;
    r.AlwaysOnTop = get16(b, 14) != 0;
    r.Animate = get16(b, 16) != 0;
    r.AnimationTime = get32(b, 20);
    r.WidthStep = get32(b, 24);
    r.HeightStep = get32(b, 28);
    r.LeftRightWidth = get32(b, 32);
    r.TopBottomHeight = get32(b, 36);
    r.FloatLeft = get32(b, 40);
    r.FloatTop = get32(b, 44);
    r.FloatRight = get32(b, 48);
    r.FloatBottom = get32(b, 52);
    r.FloatMinWidth = get32(b, 56);
    r.FloatMinHeight = get32(b, 60);
    r.FloatMaxWidth = get32(b, 64);
    r.FloatMaxHeight = get32(b, 68);
    r.DockedMinWidth = get32(b, 72);
    r.DockedMinHeight = get32(b, 76);
    r.DockedMaxWidth = get32(b, 80);
    r.DockedMaxHeight = get32(b, 84);
    // The low 16 bits only; the high half is 0.
    r.TaskbarButton = std::int32_t(std::uint16_t(get16(b, 88)));

    if (r.Edge < abeLeft || r.Edge > abeFloat) return std::nullopt;
    // The animation time must be at least 1 ms.
    if (r.AnimationTime < 1) return std::nullopt;
    // Every size fits the screen, so no sum of a place and a size leaves an int.
    const std::int64_t cx = screen.width(), cy = screen.height();
    // A screen with no width or height refuses every record.
    if (cx <= 0 || cy <= 0) return std::nullopt;
    // Both bounds are inclusive, and the values are compared as 64-bit so no bound can overflow.
    const auto fits = [](std::int64_t v, std::int64_t least, std::int64_t most) { return least <= v && v <= most; };
    // A band of no thickness, or a bar that may grow to nothing, shows nothing.
    if (!fits(r.LeftRightWidth, 1, cx) || !fits(r.TopBottomHeight, 1, cy)) return std::nullopt;
    if (!fits(r.FloatMaxWidth, 1, cx) || !fits(r.FloatMaxHeight, 1, cy)) return std::nullopt;
    if (!fits(r.DockedMaxWidth, 1, cx) || !fits(r.DockedMaxHeight, 1, cy)) return std::nullopt;
    // Steps and minimum sizes may be 0 but no larger than the screen; on a 1920-wide screen a
    // WidthStep of 2000 is refused.
    for (std::int64_t w : {r.WidthStep, r.FloatMinWidth, r.DockedMinWidth})
        if (!fits(w, 0, cx)) return std::nullopt;
    for (std::int64_t h : {r.HeightStep, r.FloatMinHeight, r.DockedMinHeight})
        if (!fits(h, 0, cy)) return std::nullopt;
    // The floating rectangle (all 0 before a bar had a window) is as large as the
    // screen at most, and lies within the screen's size around it.
    const std::int64_t floatW = std::int64_t(r.FloatRight) - r.FloatLeft;
    const std::int64_t floatH = std::int64_t(r.FloatBottom) - r.FloatTop;
    if (!fits(floatW, 0, cx) || !fits(floatH, 0, cy)) return std::nullopt;
    // Each edge may lie up to one screen size beyond the screen: with a screen from 0 to 1920,
    // FloatLeft may run from -1920 to 3840.
    if (!fits(r.FloatLeft, screen.left - cx, screen.right + cx) || !fits(r.FloatRight, screen.left - cx, screen.right + cx))
        return std::nullopt;
    if (!fits(r.FloatTop, screen.top - cy, screen.bottom + cy) || !fits(r.FloatBottom, screen.top - cy, screen.bottom + cy))
        return std::nullopt;
    return r;
}

// ---- The desktop -------------------------------------------------------------------

BarRect AppBarDesktop::dockBand() const
{
    // Keeps the thickest reservation per edge, counts a negative thickness as 0 and ignores other
    // edges; on a 0,0,1920,1080 screen, top reservations of 30 and 40 and a left one of 50 give
    // the band 50,40,1920,1080.
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const AppBarReservation& r : reserved) {
        const int t = std::max(0, r.thickness);
        switch (r.edge) {
        case abeLeft: left = std::max(left, t); break;
        case abeTop: top = std::max(top, t); break;
        case abeRight: right = std::max(right, t); break;
        case abeBottom: bottom = std::max(bottom, t); break;
        default: break;
        }
    }
    return {screen.left + left, screen.top + top, screen.right - right, screen.bottom - bottom};
}

// ---- Auto-hide locks -----------------------------------------------------------------

AutoHideLocks::AutoHideLocks(QString folder) : folder_(folder.isEmpty() ? defaultFolder() : std::move(folder)) {}

AutoHideLocks::~AutoHideLocks() { release(); }

QString AutoHideLocks::defaultFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

// Holding the same edge already succeeds at once; otherwise the previous lock is given up first,
// so a bar holds at most one edge.
bool AutoHideLocks::claim(int edge)
{
    if (held_ == edge) return true;
    release();
    // The lock file's folder may not exist yet.
    QDir().mkpath(folder_);
    auto lock = std::make_unique<QLockFile>(
        QStringLiteral("%1/ravenmark-appbar-autohide-%2.lock").arg(folder_).arg(edge));
    lock->setStaleLockTime(0);   // a lock is stale only when its process is gone
    // tryLock(0) does not wait: a lock another live process holds makes the claim fail, and after
    // the release above nothing is held.
    if (!lock->tryLock(0)) return false;
    lock_ = std::move(lock);
    held_ = edge;
    return true;
}

void AutoHideLocks::release()
{
    if (lock_) lock_->unlock();
    lock_.reset();
    held_ = abeUnknown;
}

QString autoHideRefusalText()
{
    return QStringLiteral("There is already an auto hidden window on this edge.\n"
                          "Only one auto hidden window is allowed on each edge.");
}

// ---- Placement -------------------------------------------------------------------------

AppBarModel::AppBarModel(const AppBarDesktop& desktop, QString lockFolder)
    : rec_(AppBarRecord::defaults(QSize(desktop.screen.width(), desktop.screen.height()))),
      desk_(desktop),
      locks_(std::move(lockFolder))
{
}

// 0 always gives a button and 1 never does; 2 gives one only while floating; nullopt, for other
// values or a state that is neither docked nor floating, leaves the choice open.
std::optional<bool> AppBarModel::taskbarButtonFor(int newEdge) const
{
    switch (rec_.TaskbarButton) {
    case 0: return true;
    case 1: return false;
    case 2:
        if (newEdge == abeFloat) return true;
        if (newEdge >= abeLeft && newEdge <= abeBottom) return false;
        return std::nullopt;
    default: return std::nullopt;
    }
}

AppBarPlacement AppBarModel::setAppBarState(int newEdge)
{
    AppBarPlacement p;
    // Give up the edge this bar is auto-hidden at (kept when it stays there).
    if (!(rec_.AutoHide && locks_.held() == newEdge)) locks_.release();
    // getDockRect and adjustForAutoHide below read edge(), so the new edge is stored first.
    rec_.Edge = newEdge;
    p.edge = newEdge;

    if (newEdge == abeUnknown) {
        p.registered = false;
    } else if (newEdge == abeFloat) {
        p.placeWindow = true;
        p.rect = rec_.floatRect();
    } else if (newEdge >= abeLeft && newEdge <= abeBottom) {
        p.docked = true;
        // This has to come before getDockRect: a refused claim turns AutoHide off, which moves the
        // rectangle's base from the whole screen to the free band and makes the bar reserve its
        // band.
        if (rec_.AutoHide && !locks_.claim(newEdge)) {
            rec_.AutoHide = false;
            p.refusal = autoHideRefusalText();
        }
        BarRect rect = getDockRect(edge(), BarRect {});
        if (!rec_.AutoHide) {
            p.reserveEdge = newEdge;
            const BarRect& s = desk_.screen;
            // The thickness runs from the screen's edge to the bar's inner side, so it takes in
            // bands other bars hold; with 40 already reserved at the top and a height of 30, the
            // bar spans 40 to 70 and reserves 70.
            switch (newEdge) {
            case abeLeft:
                p.reserveThickness = rect.right - s.left;
                p.reserveStart = rect.top, p.reserveEnd = rect.bottom;
                break;
            case abeTop:
                p.reserveThickness = rect.bottom - s.top;
                p.reserveStart = rect.left, p.reserveEnd = rect.right;
                break;
            case abeRight:
                p.reserveThickness = s.right - rect.left;
                p.reserveStart = rect.top, p.reserveEnd = rect.bottom;
                break;
            default:
                p.reserveThickness = s.bottom - rect.top;
                p.reserveStart = rect.left, p.reserveEnd = rect.right;
                break;
            }
        }
        // Moves the rectangle to its shown or hidden place; a bar that is not auto-hidden keeps it
        // as is.
        adjustForAutoHide(revealed_, rect);
        p.placeWindow = true;
        p.rect = rect;
        p.slide = rec_.Animate;
    }
    // An edge outside 0-5 places nothing.

    p.topmost = rec_.AlwaysOnTop && !fullScreenApp_;
    p.lowered = rec_.AlwaysOnTop && fullScreenApp_;
    p.decorated = frameDecorated(newEdge);
    p.taskbarButton = taskbarButtonFor(newEdge);
    return p;
}

BarRect AppBarModel::getDockRect(int e, BarRect rect) const
{
    // A floating bar keeps the rectangle it is given; any other state other than the four edges
    // gets the whole base rectangle.
    if (e == abeFloat) return rect;
    // An auto-hidden bar reserves nothing and lies over the whole screen's edge; any other bar
    // takes the band left free by reservations, so 0,0,1920,1080 at the right edge with width 100
    // gives 1820,0,1920,1080.
    rect = rec_.AutoHide ? desk_.screen : desk_.dockBand();
    switch (e) {
    case abeLeft: rect.right = rect.left + rec_.LeftRightWidth; break;
    case abeTop: rect.bottom = rect.top + rec_.TopBottomHeight; break;
    case abeRight: rect.left = rect.right - rec_.LeftRightWidth; break;
    case abeBottom: rect.top = rect.bottom - rec_.TopBottomHeight; break;
    default: break;
    }
    return rect;
}

bool AppBarModel::adjustForAutoHide(bool show, BarRect& rect) const
{
    const int e = edge();
    if (!rec_.AutoHide || e < abeLeft || e > abeBottom) return false;
    const BarRect& s = desk_.screen;
    const int bw = desk_.border.width(), bh = desk_.border.height();
    int x = s.left, y = s.top;
    switch (e) {
    // Only moves the rectangle, never sizes it; hidden, a strip twice the border thick stays on
    // screen: left edge 0, border 1, width 100 puts x at -98, so the right side is at 2.
    case abeLeft: x = show ? s.left : s.left + 2 * bw - rect.width(); break;
    case abeTop: y = show ? s.top : s.top + 2 * bh - rect.height(); break;
    case abeRight: x = show ? s.right - rect.width() : s.right - 2 * bw; break;
    case abeBottom: y = show ? s.bottom - rect.height() : s.bottom - 2 * bh; break;
    default: break;
    }
    rect = rect.movedTo(x, y);
    return true;
}

BarRect AppBarModel::slideStep(const BarRect& from, const BarRect& to, int elapsed, int total)
{
    // Linear in time; the product is taken in 64 bits, and left, top, width and height move
    // separately, with right and bottom rebuilt from them.
    if (total <= 0 || elapsed >= total) return to;
    if (elapsed <= 0) return from;
    // From 0 to -98 at 50 of 200 ms: 0 - 98*50/200 = 0 - 24 = -24, the division truncating.
    const auto at = [&](int a, int b) { return int(a - std::int64_t(a - b) * elapsed / total); };
    const int left = at(from.left, to.left);
    const int top = at(from.top, to.top);
    const int w = at(from.width(), to.width());
    const int h = at(from.height(), to.height());
    return {left, top, left + w, top + h};
}

std::optional<AppBarPlacement> AppBarModel::positionChanged()
{
    const int e = edge();
    // Only a docked bar that is not auto-hidden reserves a band that depends on the desktop, so
    // only that bar is placed again.
    if (rec_.AutoHide || e == abeFloat || e == abeUnknown) return std::nullopt;
    return updateBar();
}

AppBarPlacement AppBarModel::fullScreenApp(bool active)
{
    // Stored before placing again, so the new placement's topmost and lowered follow it.
    fullScreenApp_ = active;
    return updateBar();
}

// ---- The mouse side -----------------------------------------------------------------------

int AppBarModel::hitTest(int ht, QPoint p, const BarRect& client, bool primaryDown) const
{
    // A primary press anywhere in the client area counts as the caption, which makes the whole bar
    // a drag handle.
    if (ht == htClient && primaryDown) ht = htCaption;
    const int e = edge();
    const bool sizingBorder = ht >= htLeft && ht <= htBottomRight;
    if (e == abeFloat && sizingBorder) {
        // A floating bar sizes only along an axis with a nonzero step; a corner falls back to the
        // side of the one axis that may size, or to a plain border.
        const bool w = rec_.WidthStep != 0, h = rec_.HeightStep != 0;
        if (w && h) return ht;
        switch (ht) {
        case htLeft:
        case htRight: return w ? ht : htBorder;
        case htTop:
        case htBottom: return h ? ht : htBorder;
        case htTopLeft: return w ? htLeft : h ? htTop : htBorder;
        case htTopRight: return w ? htRight : h ? htTop : htBorder;
        case htBottomLeft: return w ? htLeft : h ? htBottom : htBorder;
        case htBottomRight: return w ? htRight : h ? htBottom : htBorder;
        default: return ht;
        }
    }
    // A docked bar sizes only at its inner side and only when its thickness axis has a step; a
    // left-docked bar pressed right of client.right sizes from the right.
    if (e >= abeLeft && e <= abeBottom && sizingBorder) {
        const bool across = e == abeLeft || e == abeRight;
        if ((across && rec_.WidthStep == 0) || (!across && rec_.HeightStep == 0)) return htBorder;
        if (e == abeLeft && p.x() > client.right) return htRight;
        if (e == abeTop && p.y() > client.bottom) return htBottom;
        if (e == abeRight && p.x() < client.left) return htLeft;
        if (e == abeBottom && p.y() < client.top) return htTop;
        return htBorder;
    }
    return ht;
}

int AppBarModel::proposedEdge(QPoint p, bool control) const
{
    // Control asks for floating, but only when floating is allowed.
    if (control && (rec_.AllowedEdges & abaFloat)) return abeFloat;
    return edgeFromPoint(rec_.AllowedEdges, p);
}

int AppBarModel::edgeFromPoint(int allowed, QPoint p) const
{
    const bool floatAllowed = allowed & abaFloat;
    if (floatAllowed) {
        BarRect inner = desk_.workArea;
        inner.left += desk_.scrollBar.width();
        inner.right -= desk_.scrollBar.width();
        inner.top += desk_.scrollBar.height();
        inner.bottom -= desk_.scrollBar.height();
        // Inside the work area shrunk by the scroll bar's size, or when no edge is allowed, a bar
        // that may float floats.
        if (PointInRect(inner, p) || (allowed & (abaLeft | abaRight | abaTop | abaBottom)) == 0) return abeFloat;
    }
    const std::int64_t cx = desk_.screen.width(), cy = desk_.screen.height();
    const std::int64_t dx = std::int64_t(p.x()) - (desk_.screen.left + cx / 2);
    const std::int64_t dy = std::int64_t(p.y()) - (desk_.screen.top + cy / 2);
    int e;
    // Compares the point against the screen's diagonals: on 1920x1080 with centre 960,540, the
    // point 100,100 gives dx -860, dy -440, and 1920*440 = 844800 is not above 1080*860 = 928800,
    // so the left edge.
    if (cx * std::llabs(dy) > cy * std::llabs(dx)) e = dy < 0 ? abeTop : abeBottom;
    else e = dx < 0 ? abeLeft : abeRight;
    static const int bit[] = {abaLeft, abaTop, abaRight, abaBottom};
    // An edge not allowed falls back to floating, or, when floating is not allowed either, to the
    // stored edge.
    if (!(allowed & bit[e])) return floatAllowed ? abeFloat : rec_.Edge;
    return e;
}

BarRect AppBarModel::dragMove(QPoint p, bool control, BarRect rect)
{
    const int e = proposedEdge(p, control);
    // When the proposal first turns to floating, the rectangle takes the stored floating size,
    // centred on the pointer across and with its top at the pointer.
    if (dragEdge_ != abeFloat && e == abeFloat) {
        const BarRect f = rec_.floatRect();
        rect = f.movedTo(p.x() - f.width() / 2, p.y());
    }
    dragEdge_ = e;
    return getDockRect(e, rect);
}

AppBarPlacement AppBarModel::dragEnd(const BarRect& rect)
{
    const int prev = dragEdge_;
    // Cleared before setAppBarState, so the placement reads the stored edge and not the drag's
    // proposal.
    dragEdge_ = abeUnknown;
    // Dropped at the edge it was docked at: the bar was sized there, so its new thickness is kept.
    if (prev == rec_.Edge) {
        if (prev == abeTop || prev == abeBottom) rec_.TopBottomHeight = rect.height();
        else if (prev == abeLeft || prev == abeRight) rec_.LeftRightWidth = rect.width();
    }
    if (prev == abeFloat) {
        if (rec_.Edge == abeFloat) {
            rec_.setFloatRect(rect);
        } else {
            int w = rect.width(), h = rect.height();
            // A rectangle as wide or high as the work area is a band just undocked, so the stored
            // floating size is kept and only the position comes from the drop.
            if (w >= desk_.workArea.width() || h >= desk_.workArea.height()) {
                w = rec_.floatRect().width();
                h = rec_.floatRect().height();
            }
            rec_.setFloatRect({rect.left, rect.top, rect.left + w, rect.top + h});
        }
    }
    return setAppBarState(prev);
}

std::optional<AppBarPlacement> AppBarModel::frameMoveEnd(QPoint p, bool control, const BarRect& windowRect,
                                                       const BarRect& floatBefore)
{
    // Only a floating bar that is not in a drag of its own reacts to a move by its frame.
    if (rec_.Edge != abeFloat || dragging()) return std::nullopt;
    if (proposedEdge(p, control) == abeFloat) {
        rec_.setFloatRect(windowRect);
        return std::nullopt;
    }
    // The floating rectangle from before the move comes back first, so the replayed drag stores
    // that and not the rectangle the frame moved to.
    rec_.setFloatRect(floatBefore);
    dragBegin();
    dragMove(p, control, windowRect);
    return dragEnd(windowRect);
}

AppBarModel::Limits AppBarModel::sizeLimits() const
{
    const int e = edge();
    // A docked bar's spanning side may grow to the screen's size; only its thickness has the
    // docked maximum, so a top bar's maximum is the screen width by DockedMaxHeight.
    if (e == abeFloat)
        return {QSize(rec_.FloatMinWidth, rec_.FloatMinHeight), QSize(rec_.FloatMaxWidth, rec_.FloatMaxHeight)};
    Limits l {QSize(rec_.DockedMinWidth, rec_.DockedMinHeight), QSize(desk_.screen.width(), desk_.screen.height())};
    if (e != abeTop && e != abeBottom) l.max.setWidth(rec_.DockedMaxWidth);
    if (e != abeLeft && e != abeRight) l.max.setHeight(rec_.DockedMaxHeight);
    return l;
}

BarRect AppBarModel::sizing(int side, BarRect rect) const
{
    const bool floating = rec_.Edge == abeFloat;
    const int minW = floating ? rec_.FloatMinWidth : rec_.DockedMinWidth;
    const int minH = floating ? rec_.FloatMinHeight : rec_.DockedMinHeight;
    int w = rect.width(), h = rect.height();
    // Rounds to the nearest step counted up from the minimum: minimum 50, step 20 and width 95
    // give (95-50+10)/20 = 2 steps, so 90.
    if (rec_.WidthStep != 0) w = minW + rec_.WidthStep * ((w - minW + rec_.WidthStep / 2) / rec_.WidthStep);
    if (rec_.HeightStep != 0) h = minH + rec_.HeightStep * ((h - minH + rec_.HeightStep / 2) / rec_.HeightStep);
    // The limits act here, in our own sizing (never as hints to the window manager).
    const Limits l = sizeLimits();
    // The upper bound is raised to the minimum when it is smaller, so the clamp's bounds stay in
    // order.
    w = std::clamp(w, l.min.width(), std::max(l.min.width(), l.max.width()));
    h = std::clamp(h, l.min.height(), std::max(l.min.height(), l.max.height()));
    const bool left = side == wmszLeft || side == wmszTopLeft || side == wmszBottomLeft;
    const bool right = side == wmszRight || side == wmszTopRight || side == wmszBottomRight;
    const bool top = side == wmszTop || side == wmszTopLeft || side == wmszTopRight;
    const bool bottom = side == wmszBottom || side == wmszBottomLeft || side == wmszBottomRight;
    // Only the sides named by `side` move; the opposite sides stay where they were.
    if (left) rect.left = rect.right - w;
    if (right) rect.right = rect.left + w;
    if (top) rect.top = rect.bottom - h;
    if (bottom) rect.bottom = rect.top + h;
    return rect;
}

std::optional<BarRect> AppBarModel::showAutoHidden(bool show, const BarRect& windowRect)
{
    BarRect rect = windowRect;
    // A bar that is not auto-hidden returns nullopt with revealed_ left true, so it always counts
    // as revealed.
    revealed_ = true;
    if (!adjustForAutoHide(show, rect)) return std::nullopt;
    revealed_ = show;
    return rect;
}

bool AppBarModel::autoHideTimerHides(QPoint cursor, const BarRect& windowRect, bool barActive) const
{
    // An active bar never hides; otherwise it hides once the cursor is outside the window grown by
    // twice the double-click size, an 8-pixel margin for a 4x4 double-click size.
    if (barActive) return false;
    BarRect r = windowRect;
    r.left -= 2 * desk_.doubleClick.width();
    r.right += 2 * desk_.doubleClick.width();
    r.top -= 2 * desk_.doubleClick.height();
    r.bottom += 2 * desk_.doubleClick.height();
    return !PointInRect(r, cursor);
}

} // namespace mq
