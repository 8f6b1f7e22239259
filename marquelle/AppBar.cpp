#include "marquelle/AppBar.h"

#include "marquelle/AppBarX11.h"
#include "platform/Prompter.h"
#include "platform/Settings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace mq {

namespace {

const QString kSettingsSection = QStringLiteral("AppBar");
// Within this many pixels of its side a sizable window sizes instead of moving.
constexpr int kBorderGrip = 4;
constexpr int kSlideFrameMs = 10;
// While the window manager moves the bar with a button held, the button is looked
// at this often: its release ends the move.
constexpr int kFrameMovePollMs = 25;

AppBarDesktop screenDesktop()
{
    AppBarDesktop d;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        d.screen = BarRect::fromQRect(s->geometry());
        d.workArea = BarRect::fromQRect(s->availableGeometry());
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const int extent = app->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        d.scrollBar = QSize(extent, extent);
    }
    return d;
}

Qt::WindowFlags flagsFor(bool decorated)
{
    Qt::WindowFlags f = Qt::Tool;
    if (decorated) f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    else f |= Qt::FramelessWindowHint;
    return f;
}

// The X window the widget shows as now. QWidget::winId() may still name one the
// platform has replaced: Qt's X platform makes a new X window at the next show
// when the stay-on-top hint changed, and the widget is not told of it.
std::uint32_t nativeId(QWidget* w)
{
    const WId widgetId = w->winId();   // makes the native window when there is none
    QWindow* handle = w->windowHandle();
    return std::uint32_t(handle && handle->handle() ? handle->winId() : widgetId);
}

int sideOfHit(int ht)
{
    switch (ht) {
    case htLeft: return wmszLeft;
    case htRight: return wmszRight;
    case htTop: return wmszTop;
    case htTopLeft: return wmszTopLeft;
    case htTopRight: return wmszTopRight;
    case htBottom: return wmszBottom;
    case htBottomLeft: return wmszBottomLeft;
    case htBottomRight: return wmszBottomRight;
    default: return 0;
    }
}

} // namespace

TAppBar::TAppBar(QObject* parent)
    : QObject(parent), m_(screenDesktop())
{
    x11_ = AppBarX11::create();
    canDock_ = x11_ && x11_->hasWindowManager();
    // The strip never shows in the taskbar.
    m_.record().TaskbarButton = 1;
    autoHideTimer_.setInterval(m_.record().AnimationTime);
    connect(&autoHideTimer_, &QTimer::timeout, this, &TAppBar::autoHideTick);
    slideTimer_.setInterval(kSlideFrameMs);
    connect(&slideTimer_, &QTimer::timeout, this, &TAppBar::slideTick);
    // A manager tells when it lets a window go (nativeEventFilter); one that keeps no
    // state on the window gets it back after this (withdrawWaited).
    withdrawTimer_.setSingleShot(true);
    withdrawTimer_.setInterval(500);
    connect(&withdrawTimer_, &QTimer::timeout, this, &TAppBar::withdrawWaited);
    frameMoveTimer_.setInterval(kFrameMovePollMs);
    connect(&frameMoveTimer_, &QTimer::timeout, this, &TAppBar::frameMoveTick);
}

TAppBar::~TAppBar()
{
    if (window_) Detach();
    qApp->removeEventFilter(this);
    if (auto* disp = QAbstractEventDispatcher::instance()) disp->removeNativeEventFilter(this);
}

void TAppBar::refreshDesktop()
{
    AppBarDesktop d = screenDesktop();
    if (x11_) {
        if (auto wa = x11_->workArea()) d.workArea = *wa;
        const std::uint32_t self = window_ && window_->windowHandle() ? nativeId(window_) : 0;
        d.reserved = x11_->otherReservations(self, rect_);
    }
    m_.setDesktop(d);
}

void TAppBar::Extends(QWidget* window)
{
    if (!window) return;
    window_ = window;
    qApp->installEventFilter(this);
    if (auto* disp = QAbstractEventDispatcher::instance()) disp->installNativeEventFilter(this);
    autoHideTimer_.start(m_.record().AnimationTime);
    rect_ = BarRect::fromQRect(window->geometry());
    m_.record().setFloatRect(rect_);
    dockApplied_ = false;
    flagsSet_ = false;
    UpdateBar();
}

void TAppBar::Detach()
{
    autoHideTimer_.stop();
    slideTimer_.stop();
    frameMoveTimer_.stop();
    if (mode_ != Mode::None && window_) window_->releaseMouse();
    mode_ = Mode::None;
    apply(m_.setAppBarState(abeUnknown));
    qApp->removeEventFilter(this);
    if (auto* disp = QAbstractEventDispatcher::instance()) disp->removeNativeEventFilter(this);
    window_ = nullptr;
}

void TAppBar::UpdateBar() { SetAppBarState(m_.edge()); }

void TAppBar::SetAppBarState(int edge)
{
    refreshDesktop();
    // Without a window manager to reserve a band the bar floats.
    if (!canDock_ && edge >= abeLeft && edge <= abeBottom) edge = abeFloat;
    apply(m_.setAppBarState(edge));
}

void TAppBar::setAnimationTime(int ms)
{
    const bool running = autoHideTimer_.isActive();
    autoHideTimer_.stop();
    m_.record().AnimationTime = ms;
    if (running) autoHideTimer_.start(std::max(1, ms));
}

bool TAppBar::LoadSettings()
{
    const QString app = settingsRoot_.isEmpty() ? plat::Settings::chooseAppName() : settingsRoot_;
    const auto bytes = plat::Settings::readBytes(app, kSettingsSection, settingsKey_);
    if (!bytes) return false;
    // A record made for a larger screen than the primary one is refused too.
    const auto rec = decodeAppBarRecord(*bytes, screenDesktop().screen);
    if (!rec) return false;
    m_.record() = *rec;
    if (autoHideTimer_.isActive()) autoHideTimer_.start(std::max(1, rec->AnimationTime));
    return true;
}

bool TAppBar::SaveSettings()
{
    const QString app = settingsRoot_.isEmpty() ? plat::Settings::chooseAppName() : settingsRoot_;
    return plat::Settings::writeBytes(app, kSettingsSection, settingsKey_, encodeAppBarRecord(m_.record()));
}

// ---- Placement ------------------------------------------------------------------------

void TAppBar::setRect(const BarRect& r)
{
    rect_ = r;
    if (window_) window_->setGeometry(r.toQRect());
}

void TAppBar::apply(const AppBarPlacement& p)
{
    if (!window_) return;
    QWidget* w = window_;
    placeWhenManaged_.reset();
    askedPlace_.reset();
    if (!p.refusal.isEmpty()) plat::msgBox(p.refusal, plat::vbInformation, w->windowTitle());

    const bool dock = p.registered ? p.docked && canDock_ : false;
    const bool decorated = p.registered ? p.decorated : decoratedApplied_;
    const bool skipTaskbar = p.taskbarButton ? !*p.taskbarButton : skipTaskbar_;
    const bool reflag = !flagsSet_ || decorated != decoratedApplied_;
    const bool retype = dock != dockApplied_ || reflag;

    if (retype) {
        // The window's type changes only while it is unmapped.
        switching_ = true;
        slideTimer_.stop();
        const bool wasMapped = w->isVisible();
        const bool wasVisible = wasMapped || pendingShow_.has_value();
        if (wasMapped) w->hide();
        // The flags first: a native window made before them could be replaced by a
        // new one when it shows, losing what is written on it here.
        if (reflag) w->setWindowFlags(flagsFor(decorated));
        if (x11_) {
            const auto id = nativeId(w);
            x11_->setDockType(id, dock);
            // A bar the user does not size has no sizing frame either.
            if (decorated && !sizable_) x11_->setFixedFrame(id);
            x11_->setState(id, false, p.topmost, p.lowered, skipTaskbar);
        }
        if (p.placeWindow) setRect(p.rect);
        if (wasVisible) {
            // Shown again once the manager has let the window go (a window mapped
            // again before that can be lost between its unmanaging and managing it).
            pendingShow_ = PendingShow {p.topmost, p.lowered, skipTaskbar, p.placeWindow, p.rect};
            pendingWindow_ = w;
            if (x11_ && canDock_) {
                if (wasMapped) {
                    withdrawClock_.start();
                    withdrawTimer_.start();
                }
            } else {
                showPending();
            }
        }
        switching_ = false;
    } else {
        if (x11_ && w->windowHandle())
            x11_->setState(nativeId(w), w->isVisible(), p.topmost, p.lowered, skipTaskbar);
        if (p.placeWindow) {
            if (p.slide && w->isVisible()) slideTo(p.rect);
            else setRect(p.rect);
        }
    }
    // A manager that frames the window as it maps it takes the place asked for as
    // its frame's: asked again once it manages the window, the window itself goes
    // there.
    if (x11_ && decorated && p.placeWindow && (retype || !w->isVisible())) placeWhenManaged_ = askedPlace_ = p.rect;
    // The band, on the window as it is after its flags changed.
    if (x11_) x11_->setStrut(nativeId(w), p.reserveEdge, p.reserveThickness, p.reserveStart, p.reserveEnd);
    strut_ = {p.reserveEdge, p.reserveThickness, p.reserveStart, p.reserveEnd};
    topmost_ = p.topmost;
    lowered_ = p.lowered;
    if (x11_) nativeWritten_ = nativeId(w);
    if (p.lowered) w->lower();
    dockApplied_ = dock;
    decoratedApplied_ = decorated;
    flagsSet_ = true;
    skipTaskbar_ = skipTaskbar;
    emit placed();
}

void TAppBar::rewriteIfReplaced()
{
    // A window attached after it had its native window can still get a new one
    // when it shows (its stay-on-top hint changed): what the bar wrote went with
    // the old one, so it is written again on the new one.
    if (!x11_ || !window_ || !window_->windowHandle() || !window_->windowHandle()->handle() || !nativeWritten_) return;
    const std::uint32_t id = nativeId(window_);
    if (id == nativeWritten_) return;
    nativeWritten_ = id;
    const bool mapped = window_->isVisible();
    if (!mapped) x11_->setDockType(id, dockApplied_);
    if (decoratedApplied_ && !sizable_) x11_->setFixedFrame(id);
    x11_->setStrut(id, strut_.edge, strut_.thickness, strut_.start, strut_.end);
    x11_->setState(id, mapped, topmost_, lowered_, skipTaskbar_);
}

void TAppBar::withdrawWaited()
{
    // A manager that still holds the window (its WM_STATE says so) has not got to it
    // yet, as on a loaded machine: it tells when it lets the window go, and the window
    // waits for that (shown before, it could be lost between the manager's letting it
    // go and taking it again). One that keeps no state on the window never tells; nor
    // is a manager waited for past kMostWithdrawMs.
    if (pendingShow_ && pendingWindow_ && x11_ && pendingWindow_->windowHandle() &&
        withdrawClock_.elapsed() < kMostWithdrawMs && x11_->heldByManager(nativeId(pendingWindow_))) {
        withdrawTimer_.start();
        return;
    }
    showPending();
}

void TAppBar::showPending()
{
    withdrawTimer_.stop();
    if (!pendingShow_) return;
    const PendingShow s = *pendingShow_;
    pendingShow_.reset();
    QWidget* w = pendingWindow_;
    if (!w) return;
    switching_ = true;
    // Placed now: the manager letting the window go may have moved it, and the
    // window may not have heard of that yet.
    if (s.place && w == window_) {
        setRect(s.rect);
        if (x11_) x11_->moveWindow(nativeId(w), s.rect);
    }
    const bool quiet = w->testAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->show();
    w->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    // A manager that cleared the state when the window went asks again now.
    if (x11_) x11_->setState(nativeId(w), true, s.topmost, s.lowered, s.skipTaskbar);
    switching_ = false;
    if (w == window_) rewriteIfReplaced();
}

void TAppBar::slideTo(const BarRect& to)
{
    slideFrom_ = rect_;
    slideTo_ = to;
    if (!m_.record().Animate || slideFrom_ == to || m_.record().AnimationTime <= 0) {
        slideTimer_.stop();
        setRect(to);
        return;
    }
    slideClock_.start();
    slideTimer_.start();
}

void TAppBar::slideTick()
{
    const int elapsed = int(std::min<qint64>(slideClock_.elapsed(), INT32_MAX));
    const int total = m_.record().AnimationTime;
    setRect(AppBarModel::slideStep(slideFrom_, slideTo_, elapsed, total));
    if (elapsed >= total) {
        slideTimer_.stop();
        emit placed();
    }
}

// ---- The mouse --------------------------------------------------------------------------

bool TAppBar::ownsWidget(QObject* o) const
{
    if (!window_) return false;
    auto* w = qobject_cast<QWidget*>(o);
    return w && (w == window_ || window_->isAncestorOf(w));
}

BarRect TAppBar::clientRect() const
{
    // The sizing border lies inside the window (a docked bar has no frame): what
    // the hit test calls the client area is the window less that border.
    BarRect r = rect_;
    if (sizable_) {
        r.left += kBorderGrip;
        r.top += kBorderGrip;
        r.right -= kBorderGrip;
        r.bottom -= kBorderGrip;
    }
    return r;
}

int TAppBar::borderHit(QPoint local) const
{
    if (!sizable_ || !window_) return htClient;
    const int w = window_->width(), h = window_->height();
    const bool l = local.x() < kBorderGrip, r = local.x() >= w - kBorderGrip;
    const bool t = local.y() < kBorderGrip, b = local.y() >= h - kBorderGrip;
    if (t && l) return htTopLeft;
    if (t && r) return htTopRight;
    if (b && l) return htBottomLeft;
    if (b && r) return htBottomRight;
    if (l) return htLeft;
    if (r) return htRight;
    if (t) return htTop;
    if (b) return htBottom;
    return htClient;
}

bool TAppBar::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (mode_ != Mode::None && (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!qobject_cast<QWidget*>(watched)) return false;   // the same event reaches the widget too
        const QPoint gp = me->globalPosition().toPoint();
        if (type == QEvent::MouseMove) {
            const QPoint delta = gp - pressGlobal_;
            if (mode_ == Mode::Moving) {
                // The window follows the mouse from where the last move put it.
                // Control floats the bar; without a manager that docks, it only floats.
                const bool control = (me->modifiers() & Qt::ControlModifier) || !canDock_;
                const QPoint step = gp - lastGlobal_;
                lastGlobal_ = gp;
                BarRect r = rect_.movedTo(rect_.left + step.x(), rect_.top + step.y());
                setRect(m_.dragMove(gp, control, r));
            } else {
                BarRect r = startRect_;
                if (side_ == wmszLeft || side_ == wmszTopLeft || side_ == wmszBottomLeft) r.left += delta.x();
                if (side_ == wmszRight || side_ == wmszTopRight || side_ == wmszBottomRight) r.right += delta.x();
                if (side_ == wmszTop || side_ == wmszTopLeft || side_ == wmszTopRight) r.top += delta.y();
                if (side_ == wmszBottom || side_ == wmszBottomLeft || side_ == wmszBottomRight) r.bottom += delta.y();
                setRect(m_.sizing(side_, r));
            }
            return true;
        }
        if (me->button() == Qt::LeftButton) {
            if (window_) window_->releaseMouse();
            mode_ = Mode::None;
            refreshDesktop();
            AppBarPlacement p = m_.dragEnd(rect_);
            if (!canDock_ && p.docked) p = m_.setAppBarState(abeFloat);
            apply(p);
            return true;
        }
        return false;
    }
    if (!ownsWidget(watched)) return false;
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;   // the other buttons stay the window's
        const QPoint gp = me->globalPosition().toPoint();
        const int ht = m_.hitTest(borderHit(window_->mapFromGlobal(gp)), gp, clientRect(), true);
        if (ht == htCaption || sideOfHit(ht)) {
            refreshDesktop();
            slideTimer_.stop();
            placeWhenManaged_.reset();
            askedPlace_.reset();
            mode_ = ht == htCaption ? Mode::Moving : Mode::Sizing;
            side_ = sideOfHit(ht);
            pressGlobal_ = gp;
            lastGlobal_ = gp;
            startRect_ = BarRect::fromQRect(window_->geometry());
            rect_ = startRect_;
            m_.dragBegin();
            window_->grabMouse();
        }
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::Enter:
        // The mouse on the strip an auto-hidden bar leaves slides it out.
        if (m_.record().AutoHide && !m_.revealed() && !switching_ && !pendingShow_) revealAutoHidden(true);
        if (type == QEvent::MouseMove && sizable_ && watched == window_) {
            auto* me = static_cast<QMouseEvent*>(event);
            const int ht =
                m_.hitTest(borderHit(me->position().toPoint()), me->globalPosition().toPoint(), clientRect(), false);
            static const Qt::CursorShape shapes[] = {Qt::SizeHorCursor, Qt::SizeHorCursor, Qt::SizeVerCursor,
                                                     Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
                                                     Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
            if (sideOfHit(ht)) window_->setCursor(shapes[ht - htLeft]);
            else window_->unsetCursor();
        }
        return false;
    case QEvent::Move:
    case QEvent::Resize:
        // Moved by the window manager (a floating bar dragged by its caption): its
        // new place is the floating place, and a move that ends at an edge docks it.
        if (watched == window_ && mode_ == Mode::None && !switching_ && !slideTimer_.isActive()
            && m_.edge() == abeFloat && window_->isVisible()) {
            const BarRect before = m_.record().floatRect();
            rect_ = BarRect::fromQRect(window_->geometry());
            m_.record().setFloatRect(rect_);
            if (type == QEvent::Move) frameMoved(before);
        }
        return false;
    case QEvent::WindowStateChange:
        // The bar offers no minimise; a window manager that minimises it anyway
        // would leave it where only its own menus reach it. Shown again at once
        // (after the manager has finished with the window).
        if (watched == window_ && window_->isMinimized())
            QTimer::singleShot(0, this, &TAppBar::restoreMinimised);
        return false;
    case QEvent::WindowDeactivate:
        // A deactivation hides an auto-hidden bar, unless the mouse is on it: the
        // input focus on X can leave a dock window that the user just touched.
        if (watched == window_ && !switching_ && !pendingShow_ && mode_ == Mode::None && m_.record().AutoHide
            && m_.autoHideTimerHides(QCursor::pos(), slideTimer_.isActive() ? slideTo_ : rect_, false))
            revealAutoHidden(false);
        return false;
    default:
        return false;
    }
}

// ---- Moves by the window manager and minimising ----------------------------------------------

// The window manager moved the floating bar. It was the user's move by the frame
// when the mouse is on the frame (its caption or border, not the window itself):
// an ended move docks there as a drag of the bar does. Nothing is placed while
// the button is still held, as the manager runs the move until its release
// (managers that tell of every step of a move); one that tells only at the end
// has let go of the window by then. A move the mouse did not make (the manager's
// own placement, a move by keyboard) only changes the floating place.
void TAppBar::frameMoved(const BarRect& floatBefore)
{
    if (!x11_ || !canDock_ || !window_ || !window_->windowHandle()) return;
    if (frameMoveTimer_.isActive()) return;   // a move in progress: its end decides
    const auto ptr = x11_->pointer();
    if (!ptr) return;
    const AppBarX11::FrameExtents f = x11_->frameExtents(nativeId(window_));
    const BarRect frame {rect_.left - f.left, rect_.top - f.top, rect_.right + f.right, rect_.bottom + f.bottom};
    const BarRect inside {rect_.left, rect_.top, rect_.right - 1, rect_.bottom - 1};
    if (!PointInRect(frame, ptr->pos) || PointInRect(inside, ptr->pos)) return;
    // The manager putting the window, or its frame, where the bar asked the window
    // to go is the bar's own placement (a manager framing the window as it maps it
    // takes that place as its frame's, and is asked again once it manages it), in
    // whichever order its moves and its taking the window come: the mouse may be
    // on the caption then, as a bar just floated at the edge hangs from the mouse,
    // and the Control key it floated with may be up by now. The frame's size may not
    // be told yet when the manager first moves the window: a window just below and
    // right of the place asked for, by no more than a frame, is that move too. Once
    // the window is where it was asked to go after the manager took it, the
    // placement is over.
    if (askedPlace_) {
        const int dx = rect_.left - askedPlace_->left, dy = rect_.top - askedPlace_->top;
        const bool there = dx == 0 && dy == 0;
        const bool framed = (frame.left == askedPlace_->left && frame.top == askedPlace_->top)
                            || (dx >= 0 && dx <= kMaxFrameLeft && dy >= 0 && dy <= kMaxFrameTop);
        if (there && !placeWhenManaged_) askedPlace_.reset();
        if (there || framed) return;
    }
    frameMoveFrom_ = floatBefore;
    if (ptr->buttonDown) frameMoveTimer_.start();
    else endFrameMove(ptr->pos, ptr->control);
}

void TAppBar::frameMoveTick()
{
    const auto ptr = x11_ && window_ ? x11_->pointer() : std::nullopt;
    if (!ptr || mode_ != Mode::None || m_.edge() != abeFloat) {
        frameMoveTimer_.stop();
        return;
    }
    if (ptr->buttonDown) return;
    frameMoveTimer_.stop();
    endFrameMove(ptr->pos, ptr->control);
}

void TAppBar::endFrameMove(QPoint pointer, bool control)
{
    refreshDesktop();
    if (auto p = m_.frameMoveEnd(pointer, control, rect_, frameMoveFrom_)) apply(*p);
}

void TAppBar::restoreMinimised()
{
    if (!window_ || !window_->isMinimized()) return;
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    if (!window_->isVisible()) window_->show();
}

// ---- Auto-hide and the desktop's news -----------------------------------------------------

void TAppBar::revealAutoHidden(bool show)
{
    if (!window_ || mode_ != Mode::None) return;
    if (auto r = m_.showAutoHidden(show, rect_)) {
        // Sliding towards where it is going already: leave the slide be.
        if (slideTimer_.isActive() && slideTo_ == *r) return;
        slideTo(*r);
    }
}

void TAppBar::autoHideTick()
{
    if (!window_) return;
    if (x11_ && canDock_) {
        const bool fs = x11_->otherFullScreenActive(nativeId(window_));
        if (fs != m_.fullScreenAppActive()) {
            refreshDesktop();
            apply(m_.fullScreenApp(fs));
        }
    }
    if (mode_ != Mode::None || !m_.record().AutoHide || !m_.revealed()) return;
    const bool active = QApplication::activeWindow() == window_;
    if (m_.autoHideTimerHides(QCursor::pos(), slideTimer_.isActive() ? slideTo_ : rect_, active))
        revealAutoHidden(false);
}

bool TAppBar::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!x11_ || eventType != "xcb_generic_event_t") return false;
    if (pendingShow_ && pendingWindow_ && pendingWindow_->windowHandle()
        && x11_->becameWithdrawn(message, nativeId(pendingWindow_))) {
        showPending();
        return false;
    }
    if (!window_) return false;
    rewriteIfReplaced();
    if (placeWhenManaged_ && window_->windowHandle()
        && x11_->becameManaged(message, nativeId(window_))) {
        x11_->placeWindow(nativeId(window_), *placeWhenManaged_);
        placeWhenManaged_.reset();
        return false;
    }
    switch (x11_->rootChange(message)) {
    case AppBarX11::RootChange::WorkArea:
    case AppBarX11::RootChange::ClientList: {
        // A change another client made to what it reserves moves this bar.
        const auto before = m_.desktop().dockBand();
        refreshDesktop();
        if (mode_ == Mode::None && !(m_.desktop().dockBand() == before))
            if (auto p = m_.positionChanged()) apply(*p);
        break;
    }
    case AppBarX11::RootChange::ActiveWindow: {
        const bool fs = canDock_ && x11_->otherFullScreenActive(nativeId(window_));
        if (fs != m_.fullScreenAppActive()) {
            refreshDesktop();
            apply(m_.fullScreenApp(fs));
        }
        break;
    }
    case AppBarX11::RootChange::None: break;
    }
    return false;
}

} // namespace mq
