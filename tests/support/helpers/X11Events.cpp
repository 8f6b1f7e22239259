// What the scripts that check programs on a real desktop wait on (x11_desktop.sh's
// waitfor): a line on standard output each time the X server tells of a change to a
// window or a property, so that a wait wakes when the window manager or a program
// has done something, not after a time.
//
//   x11_events
//
// Watches the root window and every window below it, those made later too: their
// making, mapping, unmapping, moving, sizing, reparenting and destruction, and every
// property change (WM_STATE, _NET_WM_STATE, _NET_WORKAREA, a window's type ...).
// Prints "ready" once it watches, then one line "changed" per batch of events it read
// together. Ends when the connection ends (the X server goes).
#include <xcb/xcb.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint32_t kMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                XCB_EVENT_MASK_PROPERTY_CHANGE;

// Watches `window` and, already there, the windows below it. A window made later is
// told of by its parent (SubstructureNotify) and watched then.
void watch(xcb_connection_t* c, xcb_window_t window)
{
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &kMask);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return;   // gone meanwhile
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; ++i) watch(c, children[i]);
    std::free(tree);
}

} // namespace

int main()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x11_events: cannot open the display\n");
        return 1;
    }
    // The root first: a window made while the tree is read is told of all the same.
    watch(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    xcb_flush(c);
    std::printf("ready\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
        // Every event read at once is one change for the waits.
        do {
            if ((ev->response_type & 0x7F) == XCB_CREATE_NOTIFY)
                watch(c, reinterpret_cast<xcb_create_notify_event_t*>(ev)->window);
            std::free(ev);
        } while ((ev = xcb_poll_for_event(c)));
        xcb_flush(c);
        if (std::printf("changed\n") < 0 || std::fflush(stdout) != 0) break;   // the script has gone
    }
    xcb_disconnect(c);
    return 0;
}
