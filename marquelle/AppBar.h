#pragma once
// TAppBar: a window of the program as a desktop toolbar, docked at an edge of the
// screen (its band kept free of maximised windows) or floating.
//
// Attaching a window (the ticker's load does this):
//
//     mAppBar = new mq::TAppBar(this);              // the defaults; owned by the window
//     mAppBar->setSizable(false);                   // a fixed border: the user does not size it
//     mAppBar->Extends(this);                       // floats at the window's present place
//     mAppBar->setAlwaysOnTop(true);
//     mAppBar->setAutoHide(false);
//     mAppBar->setAnimate(true);
//     mAppBar->SetAppBarState(mq::abeFloat);
//     mAppBar->setFloatMaxWidth(600);
//     mAppBar->setFloatMaxHeight(200);
//     mAppBar->setAllowedEdges(mAppBar->AllowedEdges() & ~mq::abaLeft & ~mq::abaRight);
//     ...
//     mAppBar->Detach();                            // when the window unloads
//
// A bar that keeps its place between runs: setSettingsKey("MyBar") before
// Extends, LoadSettings() (false: the defaults stay), and SaveSettings() at the end.
//
// What the window must leave to the bar: its window flags and its place on the
// screen (the bar sets both in every state), and its size limits (do not fix the
// window's size: a docked bar spans the screen; the bar's own limits act when the
// user sizes it). Mouse presses of the primary button on the window and its child
// widgets belong to the bar (they drag it); the other buttons stay the window's
// (the ticker's right click opens its menu). A move of the floating bar by its
// frame (the window manager's caption) docks it too when it ends at an edge. The
// bar is never minimised: a window manager that minimises it anyway (the bar has
// no taskbar button to bring it back) has it shown again at once. The bar never
// shows in the taskbar unless TaskbarButton is set to 0 or 2.
//
// On X11 with a window manager a docked bar is a dock window that reserves its band
// at the edge; elsewhere (offscreen, Wayland) the bar only floats.
#include "marquelle/AppBarModel.h"
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include <QWidget>

namespace mq {

class AppBarX11;

class TAppBar : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TAppBar(QObject* parent = nullptr);
    ~TAppBar() override;   // detaches a bar still attached

    // Attaches the bar to `window`: it floats at the window's present place.
    void Extends(QWidget* window);
    // The bar reserves nothing any more and the window is a plain one again.
    void Detach();
    QWidget* attachedForm() const { return window_; }
    // Places the bar again in its present state.
    void UpdateBar();
    // Every change of state: 0-3 docked at an edge, 5 floating, 4 unregistered.
    void SetAppBarState(int edge);

    // The record, kept as a byte value under (SettingsRoot, "AppBar", SettingsKey)
    // of the settings store. LoadSettings refuses a missing or misshapen record, and
    // one out of range or whose sizes do not fit the primary screen (false, the
    // settings stay); it does not place the bar again.
    bool LoadSettings();
    bool SaveSettings();

    // Properties: a write stores the value, which acts at the next placement.
    int AllowedEdges() const { return m_.record().AllowedEdges; }
    void setAllowedEdges(int v) { m_.record().AllowedEdges = v; }
    int WidthStep() const { return m_.record().WidthStep; }
    void setWidthStep(int v) { m_.record().WidthStep = v; }
    int HeightStep() const { return m_.record().HeightStep; }
    void setHeightStep(int v) { m_.record().HeightStep = v; }
    // The drag's proposal while a drag is in progress.
    int Edge() const { return m_.edge(); }
    void setEdge(int v) { SetAppBarState(v); }
    bool AutoHide() const { return m_.record().AutoHide; }
    void setAutoHide(bool v) { m_.record().AutoHide = v; }
    bool AlwaysOnTop() const { return m_.record().AlwaysOnTop; }
    void setAlwaysOnTop(bool v) { m_.record().AlwaysOnTop = v; }
    bool Animate() const { return m_.record().Animate; }
    void setAnimate(bool v) { m_.record().Animate = v; }
    int AnimationTime() const { return m_.record().AnimationTime; }
    void setAnimationTime(int ms);   // restarts the auto-hide check with the new interval
    int TopBottomHeight() const { return m_.record().TopBottomHeight; }
    void setTopBottomHeight(int v) { m_.record().TopBottomHeight = v; }
    int LeftRightWidth() const { return m_.record().LeftRightWidth; }
    void setLeftRightWidth(int v) { m_.record().LeftRightWidth = v; }
    int FloatLeft() const { return m_.record().FloatLeft; }
    void setFloatLeft(int v) { m_.record().FloatLeft = v; }
    int FloatTop() const { return m_.record().FloatTop; }
    void setFloatTop(int v) { m_.record().FloatTop = v; }
    int FloatRight() const { return m_.record().FloatRight; }
    void setFloatRight(int v) { m_.record().FloatRight = v; }
    int FloatBottom() const { return m_.record().FloatBottom; }
    void setFloatBottom(int v) { m_.record().FloatBottom = v; }
    int FloatMinWidth() const { return m_.record().FloatMinWidth; }
    void setFloatMinWidth(int v) { m_.record().FloatMinWidth = v; }
    int FloatMinHeight() const { return m_.record().FloatMinHeight; }
    void setFloatMinHeight(int v) { m_.record().FloatMinHeight = v; }
    int FloatMaxWidth() const { return m_.record().FloatMaxWidth; }
    void setFloatMaxWidth(int v) { m_.record().FloatMaxWidth = v; }
    int FloatMaxHeight() const { return m_.record().FloatMaxHeight; }
    void setFloatMaxHeight(int v) { m_.record().FloatMaxHeight = v; }
    int DockedMinHeight() const { return m_.record().DockedMinHeight; }
    void setDockedMinHeight(int v) { m_.record().DockedMinHeight = v; }
    int DockedMaxHeight() const { return m_.record().DockedMaxHeight; }
    void setDockedMaxHeight(int v) { m_.record().DockedMaxHeight = v; }
    int DockedMinWidth() const { return m_.record().DockedMinWidth; }
    void setDockedMinWidth(int v) { m_.record().DockedMinWidth = v; }
    int DockedMaxWidth() const { return m_.record().DockedMaxWidth; }
    void setDockedMaxWidth(int v) { m_.record().DockedMaxWidth = v; }
    int TaskbarButton() const { return m_.record().TaskbarButton; }
    void setTaskbarButton(int v) { m_.record().TaskbarButton = v; }
    // The settings application name (empty: the suite's, Settings::chooseAppName).
    QString SettingsRoot() const { return settingsRoot_; }
    void setSettingsRoot(const QString& v) { settingsRoot_ = v; }
    QString SettingsKey() const { return settingsKey_; }
    void setSettingsKey(const QString& v) { settingsKey_ = v; }

    // Whether the user may size the window at its borders (a sizable border); set
    // it before Extends.
    bool sizable() const { return sizable_; }
    void setSizable(bool v) { sizable_ = v; }
    // True on X11 with a window manager: the bar can dock.
    bool canDock() const { return canDock_; }
    bool revealed() const { return m_.revealed(); }
    const AppBarModel& model() const { return m_; }

signals:
    // The bar was placed (after every change of state, and when a slide ends).
    void placed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void refreshDesktop();
    void apply(const AppBarPlacement& p);
    void showPending();
    void withdrawWaited();
    void rewriteIfReplaced();
    void slideTo(const BarRect& to);
    void slideTick();
    void setRect(const BarRect& r);
    int borderHit(QPoint local) const;
    BarRect clientRect() const;
    void autoHideTick();
    void revealAutoHidden(bool show);
    void frameMoved(const BarRect& floatBefore);
    void frameMoveTick();
    void endFrameMove(QPoint pointer, bool control);
    void restoreMinimised();
    bool ownsWidget(QObject* o) const;

    AppBarModel m_;
    std::unique_ptr<AppBarX11> x11_;
    bool canDock_ = false;
    QPointer<QWidget> window_;
    QString settingsRoot_;
    QString settingsKey_ = QStringLiteral("TAppBar");
    bool sizable_ = true;

    // What is applied to the window now.
    bool dockApplied_ = false;
    bool flagsSet_ = false;
    bool decoratedApplied_ = true;
    bool skipTaskbar_ = true;
    bool switching_ = false;
    bool topmost_ = false, lowered_ = false;
    struct Strut {
        int edge = abeUnknown, thickness = 0, start = 0, end = 0;
    } strut_;
    std::uint32_t nativeWritten_ = 0;   // the X window the properties went to
    BarRect rect_;
    std::optional<BarRect> placeWhenManaged_;
    // Where the bar last asked the manager to put the window as it shows it.
    std::optional<BarRect> askedPlace_;
    // How far below and right of the place asked for a manager that takes it as its
    // frame's puts the window (its border and caption), when it has not yet told the
    // frame's size.
    static constexpr int kMaxFrameLeft = 16, kMaxFrameTop = 64;

    struct PendingShow {
        bool topmost, lowered, skipTaskbar;
        bool place;
        BarRect rect;
    };
    std::optional<PendingShow> pendingShow_;
    QPointer<QWidget> pendingWindow_;
    QTimer withdrawTimer_;
    QElapsedTimer withdrawClock_;   // since the window was hidden to change its type
    static constexpr qint64 kMostWithdrawMs = 30000;
    QTimer autoHideTimer_;
    QTimer slideTimer_;
    QElapsedTimer slideClock_;
    BarRect slideFrom_, slideTo_;

    // A move the window manager runs (the user drags the floating bar by its frame):
    // while a button is held the move goes on; its end docks the bar as a drag of
    // its own does.
    QTimer frameMoveTimer_;
    BarRect frameMoveFrom_;

    enum class Mode { None, Moving, Sizing } mode_ = Mode::None;
    QPoint pressGlobal_, lastGlobal_;
    BarRect startRect_;
    int side_ = 0;
};

} // namespace mq
