#pragma once
// The desktop toolbar's X11 side: the EWMH properties that make a window a dock
// at a screen edge and reserve its band, read straight through the program's own
// xcb connection (Qt's xcb platform). Nothing here decides anything; TAppBar asks
// the model and applies its answer through these calls.
#include "marquelle/AppBarModel.h"
#include <QByteArray>
#include <QPoint>
#include <QWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mq {

class AppBarX11 {
public:
    // nullptr unless the program runs on the xcb platform.
    static std::unique_ptr<AppBarX11> create();
    ~AppBarX11();

    // A window manager that follows EWMH runs (_NET_SUPPORTING_WM_CHECK).
    bool hasWindowManager();

    // _NET_WM_WINDOW_TYPE: only DOCK, or removed (the window is a plain one). Set
    // while the window is unmapped; a manager reads it when it maps the window.
    void setDockType(std::uint32_t window, bool dock);
    // A caption, a close button and a thin border, no sizing frame (_MOTIF_WM_HINTS).
    void setFixedFrame(std::uint32_t window);
    // _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT: the band at `edge`, or both removed
    // when edge is not 0-3 or the thickness is 0.
    void setStrut(std::uint32_t window, int edge, int thickness, int start, int end);
    // _NET_WM_STATE: written on an unmapped window, asked of the manager on a
    // mapped one.
    void setState(std::uint32_t window, bool mapped, bool above, bool below, bool skipTaskbar);

    // Sets an unmanaged window's place and size.
    void moveWindow(std::uint32_t window, const BarRect& r);
    // Asks for the window's place and size, of the window itself (not its frame)
    // once the manager manages it.
    void placeWindow(std::uint32_t window, const BarRect& r);
    // The event tells that the manager now manages `window` (its WM_STATE was set).
    bool becameManaged(void* xcbEvent, std::uint32_t window);
    // The event tells that the manager let `window` go (its WM_STATE went, or
    // became Withdrawn).
    bool becameWithdrawn(void* xcbEvent, std::uint32_t window);
    // The manager holds `window` now: its WM_STATE is Normal or Iconic.
    bool heldByManager(std::uint32_t window);

    // The pointer as the server has it now: its place on the screen, whether a
    // button is held and whether Control is down.
    struct Pointer {
        QPoint pos;
        bool buttonDown = false;
        bool control = false;
    };
    std::optional<Pointer> pointer();
    // The manager's frame around `window` (_NET_FRAME_EXTENTS): the width of its
    // left, right, top and bottom parts; all 0 when it has none.
    struct FrameExtents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    FrameExtents frameExtents(std::uint32_t window);

    // The work area of the current desktop (_NET_WORKAREA).
    std::optional<BarRect> workArea();
    // What the other managed windows reserve at the edges (their struts). At an
    // edge, a window counts only when it lies nearer that edge than `self` at
    // `selfRect` (the earlier bar keeps its place, as bars stack outwards), so two
    // bars at one edge never push each other on and on.
    std::vector<AppBarReservation> otherReservations(std::uint32_t self, const BarRect& selfRect);
    // The active window (_NET_ACTIVE_WINDOW) is another program's full-screen window.
    bool otherFullScreenActive(std::uint32_t self);

    enum class RootChange { None, WorkArea, ActiveWindow, ClientList };
    // What a native event tells about the root window's properties.
    RootChange rootChange(void* xcbEvent) const;

private:
    AppBarX11() = default;
    std::uint32_t atom(const char* name);
    std::vector<std::uint32_t> cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mq
