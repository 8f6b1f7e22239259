#pragma once
// The desktop toolbar without a display: its settings record and the stored
// record's codec, the placement of the bar in each state, the docked and
// auto-hidden rectangles, the slide's steps, and the mouse side (hit test, the
// edge a drag proposes, the drag's end, sizing steps and limits, auto-hide).
//
// The desktop comes in as plain values (AppBarDesktop): the screen, the work area
// and the bands other clients reserve at the screen's edges. The model answers
// with what the window should become (AppBarPlacement); the window-system side
// (TAppBar, AppBar.h) applies it. Every coordinate is a full int in screen pixels.
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;

namespace mq {

// States of the bar (Edge, DragEdge and every edge argument).
enum AppBarEdge : int {
    abeLeft = 0,
    abeTop = 1,
    abeRight = 2,
    abeBottom = 3,
    abeUnknown = 4,   // not registered, or no drag in progress
    abeFloat = 5,
};

// AllowedEdges bits.
enum AppBarAllowed : int {
    abaLeft = 1,
    abaRight = 2,
    abaTop = 4,
    abaBottom = 8,
    abaFloat = 16,
    abaAll = 31,
};

// Hit-test answers of the window's parts.
enum AppBarHit : int {
    htClient = 1,
    htCaption = 2,
    htLeft = 10,
    htRight = 11,
    htTop = 12,
    htTopLeft = 13,
    htTopRight = 14,
    htBottom = 15,
    htBottomLeft = 16,
    htBottomRight = 17,
    htBorder = 18,
};

// The side being dragged while the user sizes the bar.
enum AppBarSide : int {
    wmszLeft = 1,
    wmszRight = 2,
    wmszTop = 3,
    wmszTopLeft = 4,
    wmszTopRight = 5,
    wmszBottom = 6,
    wmszBottomLeft = 7,
    wmszBottomRight = 8,
};

// A rectangle as left, top, right, bottom; right and bottom lie just outside it
// (width = right - left).
struct BarRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const BarRect&) const = default;
    QRect toQRect() const { return QRect(left, top, width(), height()); }
    static BarRect fromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    BarRect movedTo(int x, int y) const { return {x, y, x + width(), y + height()}; }
};

// True when left <= x <= right and top <= y <= bottom (all four bounds included).
bool PointInRect(const BarRect& r, QPoint p);

// The settings record, in the order of the stored record; defaults are a new bar's.
struct AppBarRecord {
    std::int32_t BlockSize = 90;
    std::int32_t Edge = abeFloat;
    std::int32_t AllowedEdges = abaAll;
    bool AutoHide = false;
    bool AlwaysOnTop = true;
    bool Animate = true;
    std::int32_t AnimationTime = 400;
    std::int32_t WidthStep = 1;
    std::int32_t HeightStep = 1;
    std::int32_t LeftRightWidth = 32;
    std::int32_t TopBottomHeight = 32;
    std::int32_t FloatLeft = 0, FloatTop = 0, FloatRight = 0, FloatBottom = 0;
    std::int32_t FloatMinWidth = 0, FloatMinHeight = 0;
    std::int32_t FloatMaxWidth = 0, FloatMaxHeight = 0;     // the screen's size
    std::int32_t DockedMinWidth = 0, DockedMinHeight = 0;
    std::int32_t DockedMaxWidth = 0, DockedMaxHeight = 0;   // half the screen's size
    // 0: always a taskbar button; 1: never; 2: only while floating.
    std::int32_t TaskbarButton = 2;

    static AppBarRecord defaults(QSize screen);
    BarRect floatRect() const { return {FloatLeft, FloatTop, FloatRight, FloatBottom}; }
    void setFloatRect(const BarRect& r);
    bool operator==(const AppBarRecord&) const = default;
};

constexpr int kAppBarRecordSize = 90;

// The stored record: 90 bytes, integers little-endian and signed, booleans as
// 16-bit -1/0, two bytes of padding after Animate, TaskbarButton's low 16 bits last.
QByteArray encodeAppBarRecord(const AppBarRecord& r);
// nullopt for a value of another size or a record that does not fit `screen`: an
// edge outside 0-5, an AnimationTime below 1, a size or step that is negative or
// larger than the screen across (widths) or down (heights), a docked thickness or
// a largest size of 0, or a floating rectangle turned over or lying farther than
// the screen's own size beyond the screen.
std::optional<AppBarRecord> decodeAppBarRecord(const QByteArray& bytes, const BarRect& screen);

// A band another client reserves at an edge of the screen: its thickness from the
// screen's side inwards.
struct AppBarReservation {
    int edge = abeTop;
    int thickness = 0;
};

// The desktop the bar lives on.
struct AppBarDesktop {
    BarRect screen {0, 0, 1280, 1024};
    BarRect workArea {0, 0, 1280, 1024};
    // What the other clients reserve (never this bar's own band).
    std::vector<AppBarReservation> reserved;
    QSize border {1, 1};          // thin border: a hidden bar keeps 2 of them on screen
    QSize scrollBar {16, 16};     // width of a vertical, height of a horizontal scroll bar
    QSize doubleClick {4, 4};     // the double-click area
    // The screen less what other clients reserve: where a docked bar goes.
    BarRect dockBand() const;
};

// One auto-hidden bar per edge among this user's bars: each edge is a lock file in
// a folder (the user's runtime folder unless a test gives another).
class AutoHideLocks {
public:
    explicit AutoHideLocks(QString folder = {});
    ~AutoHideLocks();
    // True when this bar now holds the edge (or held it already).
    bool claim(int edge);
    void release();
    // The edge held, or abeUnknown.
    int held() const { return held_; }
    static QString defaultFolder();

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    int held_ = abeUnknown;
};

// The refusal of auto-hide at an edge that has an auto-hidden bar.
QString autoHideRefusalText();

// What the window becomes after a change of state.
struct AppBarPlacement {
    int edge = abeFloat;            // the state placed
    bool registered = true;         // false after abeUnknown (detached)
    bool docked = false;            // 0..3: a dock window at an edge
    bool placeWindow = false;       // rect holds the window's new place
    BarRect rect;
    bool slide = false;             // slide there (else jump)
    // The band this bar reserves at its edge (0 while floating or auto-hidden).
    int reserveEdge = abeUnknown;
    int reserveThickness = 0;
    int reserveStart = 0, reserveEnd = 0;   // its extent along the edge, end excluded
    bool topmost = false;           // above other windows
    bool lowered = false;           // at the bottom (another program is full screen)
    bool decorated = false;         // caption and system menu
    std::optional<bool> taskbarButton;   // nullopt: leave as it is
    QString refusal;                // a message to show, when auto-hide was refused
};

class AppBarModel {
public:
    explicit AppBarModel(const AppBarDesktop& desktop = {}, QString lockFolder = {});

    AppBarRecord& record() { return rec_; }
    const AppBarRecord& record() const { return rec_; }
    const AppBarDesktop& desktop() const { return desk_; }
    void setDesktop(const AppBarDesktop& d) { desk_ = d; }

    // Edge as read: the drag's proposal while a drag is in progress.
    int edge() const { return dragEdge_ != abeUnknown ? dragEdge_ : rec_.Edge; }
    int dragEdge() const { return dragEdge_; }
    bool revealed() const { return revealed_; }
    bool fullScreenAppActive() const { return fullScreenApp_; }
    int autoHideEdgeHeld() const { return locks_.held(); }

    // Placement: every change of state goes through here.
    AppBarPlacement setAppBarState(int newEdge);
    AppBarPlacement updateBar() { return setAppBarState(edge()); }

    // The docked rectangle at an edge; rect unchanged for floating.
    BarRect getDockRect(int edge, BarRect rect) const;
    // Moves rect to its shown or hidden place at the edge; false (rect unchanged)
    // unless AutoHide is on and the bar is docked.
    bool adjustForAutoHide(bool show, BarRect& rect) const;
    // Where a slide from `from` to `to` over `total` ms has the window after
    // `elapsed` ms.
    static BarRect slideStep(const BarRect& from, const BarRect& to, int elapsed, int total);
    // Caption and system menu: a floating bar has them, a docked one not.
    static bool frameDecorated(int edge) { return edge == abeFloat; }
    std::optional<bool> taskbarButtonFor(int newEdge) const;

    // Notifications: another client's reservation changed (nullopt: nothing to
    // do), a full-screen window of another program became active or went.
    std::optional<AppBarPlacement> positionChanged();
    AppBarPlacement fullScreenApp(bool active);

    // The mouse side.
    int hitTest(int ht, QPoint p, const BarRect& client, bool primaryDown) const;
    int proposedEdge(QPoint p, bool control) const;
    int edgeFromPoint(int allowed, QPoint p) const;
    void dragBegin() { dragEdge_ = rec_.Edge; }
    BarRect dragMove(QPoint p, bool control, BarRect rect);
    AppBarPlacement dragEnd(const BarRect& windowRect);
    // The end of a move the window manager ran (the user dragged the floating bar by
    // its frame, which the bar never sees as mouse events of its own): the mouse at
    // `p` proposes the state as in a drag of the bar's own, from start to end at
    // once. Docked: the placement, the floating place staying `floatBefore`, where
    // the bar was before the move; floating: nullopt, and the window's place
    // `windowRect` is the floating place.
    std::optional<AppBarPlacement> frameMoveEnd(QPoint p, bool control, const BarRect& windowRect,
                                                const BarRect& floatBefore);
    bool dragging() const { return dragEdge_ != abeUnknown; }
    // Brings a rectangle the user sizes by `side` to the steps and the limits.
    BarRect sizing(int side, BarRect rect) const;
    struct Limits {
        QSize min, max;
    };
    Limits sizeLimits() const;

    // Auto-hide. nullopt: nothing moves; else slide the window to the rectangle.
    std::optional<BarRect> showAutoHidden(bool show, const BarRect& windowRect);
    // The timer's check: true when the bar should slide back in.
    bool autoHideTimerHides(QPoint cursor, const BarRect& windowRect, bool barActive) const;

private:
    AppBarRecord rec_;
    AppBarDesktop desk_;
    AutoHideLocks locks_;
    int dragEdge_ = abeUnknown;
    bool revealed_ = false;
    bool fullScreenApp_ = false;
};

} // namespace mq
