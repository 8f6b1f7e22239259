#!/usr/bin/env bash
# The main program's windows on a real desktop: a virtual X server of its own
# (xvfb-run) with openbox, the staged program started as a user starts it, driven with
# xdotool and read back with xprop.
#   owner_x11.sh RAVENMARK DATABASE [SHOTS]
# RAVENMARK is the staged program, DATABASE the empty database its installation gets a
# copy of; SHOTS, when given, is a folder for screenshots of the desktop.
# Checks: the program shows maximised; Symbol Properties (Edit > Symbols) and Find the
# Swellix (Tools > Find the Swellix) open as frames of their own (normal windows with a
# caption and a minimise button) that the main window owns (WM_TRANSIENT_FOR); a click
# on the main window makes it the active window and both stay above it in the
# stacking order; minimising the main window minimises them with it and bringing it
# back brings them back, still above it; SIGTERM ends the program.
set -euo pipefail

program=$1
database=$2
shots=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x11_desktop.sh"
x11_own_display "$here/owner_x11.sh" "$program" "$database" "$shots"

# ---- Inside the virtual X server -------------------------------------------------------

x11_session
pid=""
cleanup_more() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
mkdir -p "$XDG_CONFIG_HOME/ravenmark" "$work/install/data"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/program.out" ] && { echo "--- program output" >&2; cat "$work/program.out" >&2; }
    xprop -root _NET_CLIENT_LIST_STACKING _NET_ACTIVE_WINDOW >&2 || true
    exit 1
}
shot() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png" || true; }

hex() { printf '0x%x' "$1"; }
# The program's visible top-level window whose caption starts with $1.
window() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1" 2>/dev/null | head -1; }
# The client windows from the bottom of the stacking order to its top, in hex.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ' ' | tr ',' '\n'; }
# True when window $1 lies above window $2.
above() {
    local a b
    a=$(stacking | grep -nx "$(hex "$1")" | cut -d: -f1)
    b=$(stacking | grep -nx "$(hex "$2")" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
active() { xprop -root _NET_ACTIVE_WINDOW | grep -q "# $(hex "$1")\$"; }
owner() { xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p'; }
state() { xprop -id "$1" WM_STATE | sed -n 's/.*window state: //p'; }
maximised() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
normaltype() { xprop -id "$1" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL'; }
# A caption and a minimise button: the window's Motif decorations hold the title
# (0x8) and the minimise button (0x20).
framed() {
    local d
    d=$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= \([^,]*\), \([^,]*\), \([^,]*\),.*/\3/p')
    [ -n "$d" ] && [ $((d & 0x28)) -eq $((0x28)) ]
}
# A click near the lower right corner of the main window, wherever it is now (clear of
# the windows it owns, which open over its middle).
click_main() {
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + WIDTH - 30)) $((Y + HEIGHT - 20)) click 1
}
# Clicks the main window until it is the active window: a click given while the window
# manager still places a window that came back from its icon (it animates that) can land
# on the desktop, as a person's would; the person clicks again, and so does this.
click_main_until_active() {
    local deadline=$((SECONDS + 20)) next=0
    until active "$main"; do
        [ $SECONDS -ge $deadline ] && fail "$1"
        if [ $SECONDS -ge $next ]; then
            click_main
            next=$((SECONDS + 2))
        fi
        sleep 0.05
    done
}

x11_openbox

# An installation that has run before, every outside service on a closed loopback port.
cp "$database" "$work/install/data/Glimmerbay.db"
{
    echo "[Services]"
    for key in QuoteUS QuoteCA QuoteUK QuoteAU Publisher PublisherFtp FreeData QuickChart Options NewsMain NewsAU \
               NewsUK Board Search; do
        echo "$key=http://127.0.0.1:9"
    done
} >"$work/install/services.ini"
printf '[%%General]\nVersion=4.41\nDate=6/10/2000\nAppPath=%s/\nWatchActive=0\n\n[Prompts]\nP2=1\n' \
    "$work/install" >"$XDG_CONFIG_HOME/ravenmark/Ravenmark.ini"

"$program" x >"$work/program.out" 2>&1 &
pid=$!
waitfor "the main window shows" '[ -n "$(window Ravenmark)" ]'
main=$(window Ravenmark)
waitfor "the main window is maximised" "maximised $main"

# Opens a window from a menu of the main window (the menu's key with Alt, then the
# item's key) and prints its id once it is mapped.
from_menu() {
    local menu=$1 item=$2 caption=$3 w
    xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
    waitfor "the main window is active" "active $main"
    xdotool key --clearmodifiers "alt+$menu"
    xdotool key "$item"
    waitfor "$caption shows" '[ -n "$(window "$caption")" ]'
    w=$(window "$caption")
    waitfor "$caption is mapped" '[ "$(state "$w")" = Normal ]'
    echo "$w"
}

# ---- Symbol Properties (Edit > Symbols), then Find the Swellix (Tools) ----
props=$(from_menu e s "Symbol Properties")
swellix=$(from_menu t s "Find the Swellix")

for w in "$props" "$swellix"; do
    name=$(xprop -id "$w" _NET_WM_NAME | sed 's/.*= //')
    waitfor "$name is owned by the main window" '[ "$(owner "$w")" = "$(hex "$main")" ]'
    normaltype "$w" || fail "$name is not a normal window: $(xprop -id "$w" _NET_WM_WINDOW_TYPE)"
    framed "$w" || fail "$name has no caption or no minimise button: $(xprop -id "$w" _MOTIF_WM_HINTS)"
done

# ---- A click on the maximised main window: it is the active window, they stay above ----
click_main_until_active "a click makes the main window the active one"
waitfor "Symbol Properties stays above the main window" "above $props $main"
waitfor "Find the Swellix stays above the main window" "above $swellix $main"
shot owner-after-click

# ---- Minimised with the main window, and back with it ----
xdotool windowminimize "$main"
waitfor "the main window is minimised" '[ "$(state "$main")" = Iconic ]'
waitfor "Symbol Properties goes with it" '[ "$(state "$props")" = Iconic ]'
waitfor "Find the Swellix goes with it" '[ "$(state "$swellix")" = Iconic ]'
shot owner-minimised
xdotool windowactivate "$main" >/dev/null 2>&1 || true
waitfor "the main window is back" '[ "$(state "$main")" = Normal ]'
waitfor "Symbol Properties is back with it" '[ "$(state "$props")" = Normal ]'
waitfor "Find the Swellix is back with it" '[ "$(state "$swellix")" = Normal ]'
click_main_until_active "the main window is active once more"
waitfor "Symbol Properties is still above the main window" "above $props $main"

kill -TERM "$pid"
waitfor "SIGTERM ends the program" '! kill -0 $pid 2>/dev/null'
wait "$pid" || fail "the program ended badly on SIGTERM"
pid=""

echo "PASS"
