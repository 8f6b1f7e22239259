/*
 * Carries out the X11 half of the desktop toolbar over the xcb connection Qt already holds.
 * create() binds to that connection. atom() and cardinals() are the two helpers that every other
 * method reads properties through. The remaining methods set a window's EWMH type, strut, state
 * and place, or read back the work area, the pointer, frame extents and other clients' struts.
 * Each write is flushed at once, so its effect reaches the server before the call returns.
 */
#include "marquelle/AppBarX11.h"

#include <QGuiApplication>
#include <QHash>
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mq {

// Atom ids cached by name, plus the three root properties that rootChange() tells apart, interned
// once in create().
struct AppBarX11::Private {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    QHash<QByteArray, xcb_atom_t> atoms;
    xcb_atom_t workAreaAtom = 0, activeAtom = 0, clientListAtom = 0;
};

std::unique_ptr<AppBarX11> AppBarX11::create()
{
    // Any platform but xcb gives nullptr, so callers must test the pointer before every use.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    std::unique_ptr<AppBarX11> x(new AppBarX11);
    x->d = std::make_unique<Private>();
    x->d->c = x11->connection();
    // The first screen's root window: struts, the work area, the client list and the state
    // requests all go through this one window.
    x->d->root = xcb_setup_roots_iterator(xcb_get_setup(x->d->c)).data->root;
    x->d->workAreaAtom = x->atom("_NET_WORKAREA");
    x->d->activeAtom = x->atom("_NET_ACTIVE_WINDOW");
    x->d->clientListAtom = x->atom("_NET_CLIENT_LIST");
    return x;
}

AppBarX11::~AppBarX11() = default;

std::uint32_t AppBarX11::atom(const char* name)
{
    const QByteArray key(name);
    auto it = d->atoms.constFind(key);
    if (it != d->atoms.constEnd()) return *it;
    // A cached name costs nothing; only a miss makes a server round trip. A failed intern is
    // cached as XCB_ATOM_NONE too, so that name is never asked for again.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(d->c, xcb_intern_atom(d->c, 0, std::uint16_t(key.size()), key.constData()), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    d->atoms.insert(key, a);
    return a;
}

std::vector<std::uint32_t> AppBarX11::cardinals(std::uint32_t window, std::uint32_t property, std::uint32_t type)
{
    std::vector<std::uint32_t> out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(d->c, xcb_get_property(d->c, 0, window, property, type, 0, 4096), nullptr);
    if (r && r->format == 32 && r->type == type) {
        const int n = xcb_get_property_value_length(r) / 4;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + n);
    }
    std::free(r);
    return out;
}

bool AppBarX11::hasWindowManager()
{
    // The manager puts a window id on the root; a missing property or an id of 0 means no EWMH
    // manager runs.
    const auto w = cardinals(d->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return !w.empty() && w.front() != 0;
}

void AppBarX11::setDockType(std::uint32_t window, bool dock)
{
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    if (dock) {
        const xcb_atom_t v = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &v);
    } else {
        // With the type removed, the manager treats the window as a normal one.
        xcb_delete_property(d->c, window, type);
    }
    xcb_flush(d->c);
}

void AppBarX11::setFixedFrame(std::uint32_t window)
{
    // flags: functions and decorations given; functions: move, close;
    // decorations: border, title, menu.
    const std::uint32_t hints[5] = {0x3, 0x4 | 0x20, 0x2 | 0x8 | 0x10, 0, 0};
    const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
    xcb_flush(d->c);
}

void AppBarX11::setStrut(std::uint32_t window, int edge, int thickness, int start, int end)
{
    const xcb_atom_t partial = atom("_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom("_NET_WM_STRUT");
    // An edge outside left to bottom (abeUnknown or abeFloat), or a zero or negative thickness,
    // clears both properties, which gives the band back to the work area.
    if (edge < abeLeft || edge > abeBottom || thickness <= 0) {
        xcb_delete_property(d->c, window, partial);
        xcb_delete_property(d->c, window, strut);
        xcb_flush(d->c);
        return;
    }
    // left, right, top, bottom, then the start and end of each along its edge
    // (both inclusive).
    std::uint32_t v[12] = {};
    const std::uint32_t t = std::uint32_t(thickness);
    const std::uint32_t s = std::uint32_t(std::max(0, start));
    // The model's end is exclusive and the strut's end inclusive, so one is taken off. A bar along
    // a 1024-pixel bottom edge from 0 to 1024 reserves 0..1023. An end of 0 stays 0.
    const std::uint32_t e = std::uint32_t(std::max(0, end - 1));
    switch (edge) {
    case abeLeft: v[0] = t, v[4] = s, v[5] = e; break;
    case abeRight: v[1] = t, v[6] = s, v[7] = e; break;
    case abeTop: v[2] = t, v[8] = s, v[9] = e; break;
    default: v[3] = t, v[10] = s, v[11] = e; break;
    }
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, partial, XCB_ATOM_CARDINAL, 32, 12, v);
    // The older _NET_WM_STRUT gets the first four values of the same array, which are the four
    // thicknesses alone.
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, strut, XCB_ATOM_CARDINAL, 32, 4, v);
    xcb_flush(d->c);
}

void AppBarX11::setState(std::uint32_t window, bool mapped, bool above, bool below, bool skipTaskbar)
{
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t aAbove = atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t aBelow = atom("_NET_WM_STATE_BELOW");
    const xcb_atom_t aSkipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t aSkipPager = atom("_NET_WM_STATE_SKIP_PAGER");
    if (!mapped) {
        // Keep what else the property holds; set or clear ours.
        std::vector<std::uint32_t> atoms = cardinals(window, state, XCB_ATOM_ATOM);
        std::erase_if(atoms, [&](std::uint32_t a) { return a == aAbove || a == aBelow || a == aSkipTaskbar || a == aSkipPager; });
        if (above) atoms.push_back(aAbove);
        if (below) atoms.push_back(aBelow);
        // Skipping the taskbar also skips the pager, so both are set and cleared together.
        if (skipTaskbar) atoms.push_back(aSkipTaskbar), atoms.push_back(aSkipPager);
        xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()),
                            atoms.data());
        xcb_flush(d->c);
        return;
    }
    // `on` picks _NET_WM_STATE_ADD or _REMOVE, so each request clears a state as surely as it sets
    // one. The event goes to the root with the substructure masks, as EWMH asks of state changes
    // on a mapped window.
    const auto ask = [&](bool on, xcb_atom_t a1, xcb_atom_t a2) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = state;
        ev.data.data32[0] = on ? 1 : 0;   // _NET_WM_STATE_ADD / _REMOVE
        ev.data.data32[1] = a1;
        ev.data.data32[2] = a2;
        ev.data.data32[3] = 1;            // a normal application
        xcb_send_event(d->c, 0, d->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    };
    ask(below, aBelow, 0);
    ask(above, aAbove, 0);
    ask(skipTaskbar, aSkipTaskbar, aSkipPager);
    xcb_flush(d->c);
}

void AppBarX11::moveWindow(std::uint32_t window, const BarRect& r)
{
    // Width and height are raised to at least 1, because X rejects a zero-sized window.
    const std::uint32_t v[] = {std::uint32_t(r.left), std::uint32_t(r.top), std::uint32_t(std::max(1, r.width())),
                               std::uint32_t(std::max(1, r.height()))};
    xcb_configure_window(d->c, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    xcb_flush(d->c);
}

void AppBarX11::placeWindow(std::uint32_t window, const BarRect& r)
{
    // A window whose gravity is not static is placed by its frame's corner: ask for
    // that corner, the frame's extents before the window.
    int x = r.left, y = r.top;
    const auto hints = cardinals(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    // In WM_NORMAL_HINTS, bit 9 of the flags marks win_gravity as given, and win_gravity is the
    // 18th item.
    const bool hasGravity = hints.size() >= 18 && (hints[0] & (1u << 9));
    const std::uint32_t gravity = hasGravity ? hints[17] : 1u;   // NorthWest unless given
    // For example, frame extents of left 4 and top 24, with the window wanted at (100, 50), put
    // the frame's corner at (96, 26). With static gravity the window itself is placed, so there is
    // no shift.
    if (gravity != 10u /* static */) {
        const auto ext = cardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);   // l, r, t, b
        if (ext.size() >= 4) {
            x -= int(ext[0]);
            y -= int(ext[2]);
        }
    }
    const std::uint32_t v[] = {std::uint32_t(x), std::uint32_t(y), std::uint32_t(std::max(1, r.width())),
                               std::uint32_t(std::max(1, r.height()))};
    xcb_configure_window(d->c, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    xcb_flush(d->c);
}

bool AppBarX11::becameManaged(void* event, std::uint32_t window)
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(event);
    // The top bit of response_type marks an event sent by a client; masking it lets sent property
    // notifications count too.
    if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* pn = static_cast<const xcb_property_notify_event_t*>(event);
    if (pn->window != window || pn->state != XCB_PROPERTY_NEW_VALUE || pn->atom != atom("WM_STATE")) return false;
    // WM_STATE's type is the WM_STATE atom itself, which is why pn->atom is passed as both
    // property and type. Only Normal counts here, so a window mapped straight to Iconic does not
    // report managed.
    const auto state = cardinals(window, pn->atom, pn->atom);
    return !state.empty() && state.front() == 1;   // NormalState
}

bool AppBarX11::becameWithdrawn(void* event, std::uint32_t window)
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(event);
    if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* pn = static_cast<const xcb_property_notify_event_t*>(event);
    if (pn->window != window || pn->atom != atom("WM_STATE")) return false;
    // A deleted WM_STATE means withdrawn without reading it back; an unreadable value counts as
    // withdrawn as well.
    if (pn->state == XCB_PROPERTY_DELETE) return true;
    const auto state = cardinals(window, pn->atom, pn->atom);
    return state.empty() || state.front() == 0;   // WithdrawnState
}

bool AppBarX11::heldByManager(std::uint32_t window)
{
    const xcb_atom_t wmState = atom("WM_STATE");
    const auto state = cardinals(window, wmState, wmState);
    return !state.empty() && (state.front() == 1 || state.front() == 3);   // NormalState, IconicState
}

std::optional<AppBarX11::Pointer> AppBarX11::pointer()
{
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(d->c, xcb_query_pointer(d->c, d->root), nullptr);
    if (!r) return std::nullopt;
    Pointer p;
    p.pos = QPoint(r->root_x, r->root_y);
    // buttonDown is true for any of buttons 1 to 5, and the wheel buttons are among these.
    p.buttonDown = r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 |
                              XCB_BUTTON_MASK_5);
    p.control = r->mask & XCB_MOD_MASK_CONTROL;
    std::free(r);
    return p;
}

AppBarX11::FrameExtents AppBarX11::frameExtents(std::uint32_t window)
{
    const auto ext = cardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);   // l, r, t, b
    if (ext.size() < 4) return {};
    // Each part is capped at 32768 before the conversion to int, so a value past int's range
    // cannot wrap negative.
    const auto part = [](std::uint32_t v) { return int(std::min<std::uint32_t>(v, 1u << 15)); };
    return {part(ext[0]), part(ext[1]), part(ext[2]), part(ext[3])};
}

std::optional<BarRect> AppBarX11::workArea()
{
    const auto wa = cardinals(d->root, d->workAreaAtom, XCB_ATOM_CARDINAL);
    if (wa.size() < 4) return std::nullopt;
    const auto cur = cardinals(d->root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    std::size_t i = cur.empty() ? 0 : std::size_t(cur.front());
    // _NET_WORKAREA holds four values per desktop, and the current desktop picks its group. An
    // index past the list falls back to desktop 0: with desktop 2 and only 8 values, the first
    // group is read.
    if (4 * i + 3 >= wa.size()) i = 0;
    const int x = int(wa[4 * i]), y = int(wa[4 * i + 1]), w = int(wa[4 * i + 2]), h = int(wa[4 * i + 3]);
    return BarRect {x, y, x + w, y + h};
}

std::vector<AppBarReservation> AppBarX11::otherReservations(std::uint32_t self, const BarRect& selfRect)
{
    std::vector<AppBarReservation> out;
    const auto clients = cardinals(d->root, d->clientListAtom, XCB_ATOM_WINDOW);
    const xcb_atom_t partial = atom("_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom("_NET_WM_STRUT");
    const xcb_screen_t* scr = xcb_setup_roots_iterator(xcb_get_setup(d->c)).data;
    // The right and bottom distances below are measured from the first screen's size.
    const int screenW = scr->width_in_pixels, screenH = scr->height_in_pixels;
    for (std::uint32_t w : clients) {
        if (w == self) continue;
        auto v = cardinals(w, partial, XCB_ATOM_CARDINAL);
        // A client that has only the older _NET_WM_STRUT is read from that property.
        if (v.size() < 4) v = cardinals(w, strut, XCB_ATOM_CARDINAL);
        if (v.size() < 4) continue;
        // The window's place on the screen.
        BarRect r;
        bool placed = false;
        // The geometry gives the size, and translating (0, 0) to the root gives the place. If
        // either reply fails, the window counts at every edge it reserves, without the distance
        // test.
        if (auto* g = xcb_get_geometry_reply(d->c, xcb_get_geometry(d->c, w), nullptr)) {
            if (auto* t = xcb_translate_coordinates_reply(d->c, xcb_translate_coordinates(d->c, w, d->root, 0, 0),
                                                          nullptr)) {
                r = {t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
                placed = true;
                std::free(t);
            }
            std::free(g);
        }
        static const int edges[] = {abeLeft, abeRight, abeTop, abeBottom};
        for (int i = 0; i < 4; ++i) {
            if (v[i] == 0) continue;
            if (placed) {
                // Distances from the edge: the other window's and this bar's.
                int theirs = 0, ours = 0;
                switch (edges[i]) {
                case abeLeft: theirs = r.left, ours = selfRect.left; break;
                case abeRight: theirs = screenW - r.right, ours = screenW - selfRect.right; break;
                case abeTop: theirs = r.top, ours = selfRect.top; break;
                default: theirs = screenH - r.bottom, ours = screenH - selfRect.bottom; break;
                }
                // At the left edge, another bar at x 0 and this one at x 32 give theirs 0 < ours
                // 32, so the other bar's band counts; with the two swapped, it is skipped. Equal
                // distances go to the lower window id: that window ignores the other, while the
                // higher one counts it.
                if (theirs > ours || (theirs == ours && w > self)) continue;
            }
            // Thicknesses are capped at 2^30, so the int conversion cannot wrap.
            out.push_back({edges[i], int(std::min<std::uint32_t>(v[i], 1u << 30))});
        }
    }
    return out;
}

bool AppBarX11::otherFullScreenActive(std::uint32_t self)
{
    const auto active = cardinals(d->root, d->activeAtom, XCB_ATOM_WINDOW);
    // With no active window, an id of 0, or this bar itself active, there is no other program's
    // full-screen window to report.
    if (active.empty() || active.front() == 0 || active.front() == self) return false;
    const auto states = cardinals(active.front(), atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    const xcb_atom_t full = atom("_NET_WM_STATE_FULLSCREEN");
    if (std::find(states.begin(), states.end(), full) == states.end()) return false;
    // Another program's: not one of this process's windows.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && std::uint32_t(w->winId()) == active.front()) return false;
    return true;
}

AppBarX11::RootChange AppBarX11::rootChange(void* event) const
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(event);
    if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return RootChange::None;
    const auto* pn = static_cast<const xcb_property_notify_event_t*>(event);
    // Only the root's properties matter; a change on any other window gives None.
    if (pn->window != d->root) return RootChange::None;
    if (pn->atom == d->workAreaAtom) return RootChange::WorkArea;
    if (pn->atom == d->activeAtom) return RootChange::ActiveWindow;
    if (pn->atom == d->clientListAtom) return RootChange::ClientList;
    return RootChange::None;
}

} // namespace mq
