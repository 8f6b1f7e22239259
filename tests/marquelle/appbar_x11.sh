#!/usr/bin/env bash
# The desktop toolbar on a real desktop: a virtual X server of its own (xvfb-run),
# openbox, and a small test program holding a bar (appbar_testbar), driven with
# xdotool and read back with xprop and xwininfo; then the ticker program itself.
#   appbar_x11.sh TESTBAR [MARQUELLE DATABASE]
# Checks: dragging the bar into the top margin docks it (type DOCK, the work area
# 32 pixels lower); a right press does not move it; a Control-drag floats it;
# dragging it back, the program's exit and SIGTERM each give the work area back;
# a bar with AutoHide at the bottom reserves nothing, keeps a 2-pixel strip and
# slides out when the mouse reaches that strip; a bar docks below another bar at
# the same edge and moves up when that one leaves; another program's full-screen
# window puts a docked bar below it until it goes; a sizable bar docked at the top
# sizes only at its lower border, and keeps the new height; a bar attached to a
# window that had its X window already (which Qt replaces at its first show, the
# stay-on-top hint gone) floats and docks alike. The staged ticker
# (MARQUELLE, with a fresh copy of the empty DATABASE as its installation's) floats
# where its load puts it, docks at the top when dragged there by its label (its
# band kept free, the label spanning the docked strip) and gives the band back on
# SIGTERM; minimised by the window manager it shows again at once, and moved by its
# caption (the window manager's move) into the top margin it docks as well.
set -euo pipefail

bar=$1
ticker=${2:-}
tickerdb=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x11_desktop.sh"
x11_own_display "$here/appbar_x11.sh" "$bar" "$ticker" "$tickerdb"

# ---- Inside the virtual X server -------------------------------------------------------

x11_session
pids=()
cleanup_more() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; }

fail() {
    echo "FAIL: $* (geometry $(geometry 2>/dev/null))" >&2
    for f in "$work"/bar*.out "$work"/bar*.err "$work"/ticker.out; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    [ -n "${wid:-}" ] && xprop -id "$wid" >&2 2>/dev/null || true
    xprop -root _NET_WORKAREA >&2 || true
    exit 1
}

workarea() { xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4 | tr -d ' '; }
geometry() {
    xwininfo -id "$wid" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                               /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x "," y "," w "," h}'
}
wintype() { xprop -id "$wid" _NET_WM_WINDOW_TYPE; }
isdock() { wintype | grep -q '= _NET_WM_WINDOW_TYPE_DOCK$'; }
viewable() { xwininfo -id "$wid" | grep -q IsViewable && xprop -id "$wid" WM_STATE | grep -q Normal; }
skipstaskbar() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }
strut() { xprop -id "$wid" _NET_WM_STRUT_PARTIAL; }
# A caption and a close button, no sizing frame: what the bar asks for a strip the
# user does not size.
fixedframe() { xprop -id "$wid" _MOTIF_WM_HINTS | grep -q '= 0x3, 0x24, 0x1a, 0x0, 0x0$'; }

full=0,0,1280,1024
belowBar=0,32,1280,992

x11_openbox
waitfor "the work area is the screen" '[ "$(workarea)" = $full ]'

# Starts a test bar: $n names it; sets wid, barpid and the bar's input.
startbar() {
    local n=$1
    shift
    mkfifo "$work/bar$n.in"
    "$bar" "$@" <"$work/bar$n.in" >"$work/bar$n.out" 2>"$work/bar$n.err" &
    barpid=$!
    pids+=("$barpid")
    exec {barin}>"$work/bar$n.in"
    waitfor "bar $n shows its window" "grep -q '^window ' '$work/bar$n.out'"
    wid=$(awk '/^window /{print $2}' "$work/bar$n.out")
    waitfor "bar $n is viewable" viewable
    [ "${1:-}" = --fullscreen ] || waitfor "bar $n paints" "grep -q '^painted' '$work/bar$n.out'"
}
ended() { ! kill -0 "$barpid" 2>/dev/null; }

# Drags with the primary button from a point of the bar to (x, y), over a point
# inside the screen, optionally holding Control.
drag() {
    local fx=$1 fy=$2 tx=$3 ty=$4 ctrl=${5:-}
    [ -n "$ctrl" ] && xdotool keydown ctrl
    xdotool mousemove "$fx" "$fy" mousedown 1 mousemove 640 300 mousemove 640 310 mousemove "$tx" "$ty" mouseup 1
    [ -n "$ctrl" ] && xdotool keyup ctrl
    return 0
}
# Drags the window by its caption, the window manager's move: pressed at (x, y),
# the mouse moves until the manager moves the window with it, then to (tx, ty), and
# is released once the window has followed it there.
caption_drag() {
    local x=$1 y=$2 tx=$3 ty=$4 g0 n=0
    g0=$(geometry)
    xdotool mousemove "$x" "$y" mousedown 1
    waitfor "the window manager moves the window by its caption" \
        '[ "$(geometry)" != "$g0" ] || { n=$((n + 1)); xdotool mousemove 640 $((300 + n % 2 * 10)); false; }'
    xdotool mousemove "$tx" "$ty"
    waitfor "the window followed the mouse" '[ "$(geometry | cut -d, -f2)" -lt $((ty + 40)) ]'
    xdotool mouseup 1
}
dock_at_top() {
    local g x y
    g=$(geometry)
    x=$(echo "$g" | cut -d, -f1)
    y=$(echo "$g" | cut -d, -f2)
    drag $((x + 100)) $((y + 5)) 640 5
    waitfor "docked at the top: type DOCK" isdock
    waitfor "docked at the top: work area 32 px lower" '[ "$(workarea)" = $belowBar ]'
    waitfor "docked at the top: 1280 x 32 at the top" '[ "$(geometry)" = 0,0,1280,32 ]'
}

# ---- 1. Docking, the right button, Control, dragging back, exit ----
startbar 1
waitfor "the bar floats where its window was" '[ "$(geometry)" = 200,300,794,20 ]'
isdock && fail "a floating bar is no dock"
waitfor "the floating strip is left out of the taskbar" skipstaskbar

dock_at_top
waitfor "the docked strip is left out of the taskbar" skipstaskbar
strut | grep -q '= 0, 0, 32, 0, 0, 0, 0, 0, 0, 1279, 0, 0$' || fail "the strut: $(strut)"

# A right press and a drag with it: the window's own (the menu); the bar stays.
xdotool mousemove 640 16 mousedown 3 mousemove 640 300 mousemove 640 500 mouseup 3
waitfor "the test window saw the right button" "grep -q '^release right' '$work/bar1.out'"
[ "$(geometry)" = 0,0,1280,32 ] || fail "a right press moved the bar: $(geometry)"
isdock || fail "a right press undocked the bar"

# Control: dragged from the edge into the top margin, it floats there, hanging
# from the mouse, and gives the band back.
drag 640 16 640 5 ctrl
waitfor "Control-drag: no dock" "! isdock"
waitfor "Control-drag: the work area is the screen" '[ "$(workarea)" = $full ]'
waitfor "Control-drag: floating under the mouse" '[ "$(geometry)" = 243,5,794,20 ]'
strut | grep -q 'not found' || fail "a floating bar keeps a strut: $(strut)"

# Docked again, then dragged back into the middle: floating, the band given back.
dock_at_top
drag 640 16 640 500
waitfor "dragged back: no dock" "! isdock"
waitfor "dragged back: the work area is the screen" '[ "$(workarea)" = $full ]'
waitfor "dragged back: floating under the mouse" '[ "$(geometry)" = 243,500,794,20 ]'

# Docked, then the program's exit.
dock_at_top
echo exit >&$barin
waitfor "the bar's program ends" ended
waitfor "after the exit the work area is the screen" '[ "$(workarea)" = $full ]'

# ---- 2. SIGTERM ----
startbar 2
dock_at_top
kill -TERM "$barpid"
waitfor "SIGTERM ends the bar's program" ended
wait "$barpid" || fail "the bar's program ended badly on SIGTERM"
waitfor "after SIGTERM the work area is the screen" '[ "$(workarea)" = $full ]'

# ---- 3. Auto-hide at the bottom ----
xdotool mousemove 640 500
startbar 3 --autohide-bottom
waitfor "auto-hide: a dock" isdock
waitfor "auto-hide: hidden with a 2-pixel strip on the screen" '[ "$(geometry)" = 0,1022,1280,32 ]'
[ "$(workarea)" = $full ] || fail "an auto-hidden bar reserves space: $(workarea)"
strut | grep -q 'not found' || fail "an auto-hidden bar has a strut: $(strut)"
xdotool mousemove 640 1023
waitfor "auto-hide: the mouse on the strip slides the bar out" '[ "$(geometry)" = 0,992,1280,32 ]'
[ "$(workarea)" = $full ] || fail "a bar slid out reserves space: $(workarea)"
xdotool mousemove 640 500
waitfor "auto-hide: the mouse gone, the bar slides back" '[ "$(geometry)" = 0,1022,1280,32 ]'
echo exit >&$barin
waitfor "the auto-hide bar's program ends" ended

# ---- 4. Two bars at the top; a full-screen program ----
startbar 4
dock_at_top
widA=$wid
pidA=$barpid
inA=$barin
startbar 5
g=$(geometry)
drag $(( $(echo "$g" | cut -d, -f1) + 100 )) $(( $(echo "$g" | cut -d, -f2) + 5 )) 640 5
waitfor "the second bar docks below the first" '[ "$(geometry)" = 0,32,1280,32 ]'
waitfor "both bands are kept free" '[ "$(workarea)" = 0,64,1280,960 ]'
widB=$wid
pidB=$barpid
wid=$widA
drag 640 16 640 500
waitfor "the first bar floats again" "! isdock"
wid=$widB
waitfor "the second bar moves up when the first leaves the edge" '[ "$(geometry)" = 0,0,1280,32 ]'
waitfor "only the second bar's band is kept" '[ "$(workarea)" = $belowBar ]'

state() { xprop -id "$wid" _NET_WM_STATE; }
waitfor "a docked bar that stays on top is above" "state | grep -q _NET_WM_STATE_ABOVE"
startbar 6 --fullscreen
fullpid=$barpid
wid=$widB
waitfor "another program's full-screen window lowers the bar" \
    "state | grep -q _NET_WM_STATE_BELOW && ! state | grep -q _NET_WM_STATE_ABOVE"
kill -TERM "$fullpid"
waitfor "the full-screen window gone, the bar is on top again" \
    "state | grep -q _NET_WM_STATE_ABOVE && ! state | grep -q _NET_WM_STATE_BELOW"
kill -TERM "$pidA" "$pidB"
waitfor "the two bars end" '! kill -0 $pidA 2>/dev/null && ! kill -0 $pidB 2>/dev/null'
waitfor "the two bars gone, the work area is the screen" '[ "$(workarea)" = $full ]'

# ---- 5. Sizing a docked bar ----
startbar 7 --sizable
dock_at_top
# Its upper border: a border only.
xdotool mousemove 640 1 mousedown 1 mousemove 640 40 mouseup 1
# Its lower border (the last 4 pixels inside it) sizes it; the height is kept.
xdotool mousemove 640 30 mousedown 1 mousemove 640 40 mousemove 640 50 mouseup 1
waitfor "sized at its lower border: 52 pixels high" '[ "$(geometry)" = 0,0,1280,52 ]'
waitfor "the band kept follows the new height" '[ "$(workarea)" = 0,52,1280,972 ]'
echo exit >&$barin
waitfor "the sized bar's program ends" ended
waitfor "the sized bar gone, the work area is the screen" '[ "$(workarea)" = $full ]'

# ---- 6. A window with its X window before the bar is attached ----
startbar 8 --native-first
waitfor "attached to a made window: floating where the window was" '[ "$(geometry)" = 200,300,794,20 ]'
waitfor "attached to a made window: a fixed frame" fixedframe
dock_at_top
strut | grep -q '= 0, 0, 32, 0, 0, 0, 0, 0, 0, 1279, 0, 0$' || fail "the strut: $(strut)"
echo exit >&$barin
waitfor "that bar's program ends" ended
waitfor "that bar gone, the work area is the screen" '[ "$(workarea)" = $full ]'

# ---- 7. The ticker strip ----
if [ -n "$ticker" ]; then
    # An installation of its own: the settings name it, its database is a copy.
    mkdir -p "$work/install/data" "$XDG_CONFIG_HOME/ravenmark"
    cp "$tickerdb" "$work/install/data/Glimmerbay.db"
    printf '[General]\nAppPath=%s/\n' "$work/install" >"$XDG_CONFIG_HOME/ravenmark/Ravenmark.ini"
    tickerwin() { wid=$(xdotool search --name '^Ravenmark Ticker$' 2>/dev/null | head -1); [ -n "$wid" ]; }
    "$ticker" >"$work/ticker.out" 2>&1 &
    barpid=$!
    pids+=("$barpid")
    waitfor "the ticker shows its strip" "tickerwin && viewable"
    # Its load puts it at (500, 2900) twips, 11910 x 240.
    waitfor "the ticker floats where its load put it" '[ "$(geometry)" = 33,193,794,16 ]'
    isdock && fail "the floating ticker is a dock"
    waitfor "the floating ticker has a fixed frame" fixedframe

    # Minimised by the window manager (as its iconify button does), it is shown
    # again at once, where it was: it has no taskbar button to come back from.
    : >"$work/wmstate.log"
    xprop -spy -id "$wid" WM_STATE >"$work/wmstate.log" 2>&1 &
    spy=$!
    pids+=("$spy")
    waitfor "the ticker's window state is watched" "grep -q 'window state: Normal' '$work/wmstate.log'"
    # The spy reads the state when told of a change: the ticker, shown again at
    # once, may be Normal again by then, so two changes after the first report
    # (to Iconic and back) tell of the minimising as well as a read Iconic does.
    minimised() { grep -q 'window state: Iconic' "$work/wmstate.log" || [ "$(grep -c 'window state:' "$work/wmstate.log")" -ge 3 ]; }
    shownagain() {
        [ "$(grep -c 'window state:' "$work/wmstate.log")" -ge 3 ] && tail -n 3 "$work/wmstate.log" | grep -q 'window state: Normal'
    }
    xdotool windowminimize "$wid"
    waitfor "the window manager minimises the ticker" minimised
    waitfor "the minimised ticker shows again" "viewable && shownagain"
    waitfor "shown again where it was" '[ "$(geometry)" = 33,193,794,16 ]'
    isdock && fail "the ticker shown again is a dock"

    # Dragged by its caption (the window manager's move) into the top margin: it
    # docks when the move ends, as when it is dragged by its label.
    frametop() { xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'; }
    waitfor "the floating ticker has a caption" '[ "$(frametop)" -gt 4 ] 2>/dev/null'
    ftop=$(frametop)
    caption_drag 133 $((193 - ftop / 2)) 640 5
    waitfor "moved by its caption to the top: type DOCK" isdock
    waitfor "moved by its caption to the top: work area 32 px lower" '[ "$(workarea)" = $belowBar ]'
    waitfor "moved by its caption to the top: 1280 x 32 at the top" '[ "$(geometry)" = 0,0,1280,32 ]'
    strut | grep -q '= 0, 0, 32, 0, 0, 0, 0, 0, 0, 1279, 0, 0$' || fail "the ticker's strut: $(strut)"
    # Dragged away by its label, it floats under the mouse, its floating place the
    # one it had before the caption's move.
    drag 640 16 640 500
    waitfor "dragged away: no dock" "! isdock"
    waitfor "dragged away: the work area is the screen" '[ "$(workarea)" = $full ]'
    waitfor "dragged away: floating under the mouse" '[ "$(geometry)" = 243,500,794,16 ]'

    dock_at_top
    strut | grep -q '= 0, 0, 32, 0, 0, 0, 0, 0, 0, 1279, 0, 0$' || fail "the ticker's strut: $(strut)"
    # The label (black) spans the strip to its right end.
    pixel() { import -window "$wid" -crop "1x1+$1+$2" +repage txt:- | grep -o '#[0-9A-F]\{6\}' | head -1; }
    waitfor "the ticker's label spans the docked strip" '[ "$(pixel 1270 28)" = "#000000" ]'
    kill -TERM "$barpid"
    waitfor "SIGTERM ends the ticker" ended
    waitfor "after the ticker the work area is the screen" '[ "$(workarea)" = $full ]'
fi

echo "PASS"
