# Sourced by the scripts that check programs on a real desktop: a virtual X server of
# their own (xvfb-run) with openbox, the programs driven with xdotool and read back
# with xprop and xwininfo.
#   x11_own_display SCRIPT ARGS...  runs SCRIPT again with ARGS inside a virtual X
#                                   server of its own and exits with its status;
#                                   returns at once when already inside one.
#   x11_session                     inside: a work folder ($work) with the settings and
#                                   runtime folders, the X platform for Qt.
#   x11_openbox                     starts openbox and waits until it manages the display.
#   waitfor WHAT CONDITION          waits for a shell condition, else calls the
#                                   script's fail with WHAT.
# The script defines fail and may add to cleanup_more (run before the work folder goes).
#
# A wait is for what the window manager and the programs do, not for a time: with
# X11_EVENTS naming the event helper (tests/support/helpers/X11Events.cpp, set by the
# tests' CMakeLists.txt), waitfor checks its condition again each time the X server
# tells of a change to a window or a property, and at least every quarter second for
# what X does not tell (a line a program wrote, a process that ended). Its deadline,
# X11_WAIT_SECONDS (120 s), is a safety net only, far beyond what a loaded machine
# takes. Without the helper it checks every 50 ms.

x11_own_display() {
    [ -n "${X11_DESKTOP_INNER:-}" ] && return 0
    local script=$1 tool log attempt start rc
    shift
    for tool in xvfb-run openbox xdotool xprop xwininfo; do
        command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup-deps installs it)" >&2; exit 1; }
    done
    # A display of its own; several runs at once may race for a number, so try
    # again from another starting number when the server did not start.
    log=$(mktemp)
    for attempt in 1 2 3 4 5; do
        start=$((100 + (RANDOM % 800)))
        set +e
        X11_DESKTOP_INNER=1 xvfb-run -a -n "$start" -s "-noreset -screen 0 1280x1024x24" \
            bash "$script" "$@" >"$log" 2>&1
        rc=$?
        set -e
        cat "$log"
        if [ $rc -eq 0 ] || ! grep -q "Xvfb failed to start" "$log"; then
            rm -f "$log"
            exit $rc
        fi
        echo "the virtual X server did not start; trying another display" >&2
    done
    rm -f "$log"
    exit 1
}

x11_session() {
    work=$(mktemp -d)
    ob=""
    trap x11_cleanup EXIT
    export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export QT_QPA_PLATFORM=xcb
    # The changes the waits wake on (see waitfor).
    x11ev=""
    x11evpid=""
    if [ -n "${X11_EVENTS:-}" ] && [ -x "$X11_EVENTS" ]; then
        exec {x11ev}< <(exec "$X11_EVENTS")
        x11evpid=$!
        local ready=""
        read -r -t 60 -u "$x11ev" ready || true
        if [ "$ready" != ready ]; then
            echo "the X event helper did not start; waits check every 50 ms" >&2
            exec {x11ev}<&-
            x11ev=""
        fi
    fi
    # In the sanitizer build: the X platform keeps its connection's data to the end of
    # the process, so the programs are not leak-checked here (their own code is, in the
    # offscreen suites); every other check stays on.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

x11_cleanup() {
    if declare -F cleanup_more >/dev/null; then cleanup_more; fi
    [ -n "$ob" ] && kill -TERM "$ob" 2>/dev/null || true
    [ -n "${x11evpid:-}" ] && kill -TERM "$x11evpid" 2>/dev/null || true
    rm -rf "$work"
}

x11_openbox() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    ob=$!
    waitfor "openbox manages the display" "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
}

waitfor() {
    local what=$1 cond=$2 deadline=$((SECONDS + ${X11_WAIT_SECONDS:-120})) line rc
    while :; do
        # The changes told of so far are passed over: the condition is checked after
        # them, and any change from here on wakes the wait.
        if [ -n "${x11ev:-}" ]; then
            while read -r -t 0 -u "$x11ev"; do read -r -u "$x11ev" line || break; done
        fi
        eval "$cond" && return 0
        [ $SECONDS -ge $deadline ] && fail "$what (not within ${X11_WAIT_SECONDS:-120} s)"
        if [ -n "${x11ev:-}" ]; then
            rc=0
            read -r -t 0.25 -u "$x11ev" line || rc=$?
            # The helper ended (its connection did): checks every 50 ms from here on.
            if [ $rc -ne 0 ] && [ $rc -le 128 ]; then
                exec {x11ev}<&-
                x11ev=""
            fi
        else
            sleep 0.05
        fi
    done
}
