# Sourced by the scripts that check programs on a real desktop: a virtual X server of
# their own (xvfb-run) with openbox, the programs driven with xdotool and read back
# with xprop and xwininfo.
#   x11_own_display SCRIPT ARGS...  runs SCRIPT again with ARGS inside a virtual X
#                                   server of its own and exits with its status;
#                                   returns at once when already inside one.
#   x11_session                     inside: a work folder ($work) with the settings and
#                                   runtime folders, the X platform for Qt.
#   x11_openbox                     starts openbox and waits until it manages the display.
#   waitfor WHAT CONDITION          waits up to 20 s for a shell condition, else calls
#                                   the script's fail with WHAT.
# The script defines fail and may add to cleanup_more (run before the work folder goes).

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
    # In the sanitizer build: the X platform keeps its connection's data to the end of
    # the process, so the programs are not leak-checked here (their own code is, in the
    # offscreen suites); every other check stays on.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

x11_cleanup() {
    if declare -F cleanup_more >/dev/null; then cleanup_more; fi
    [ -n "$ob" ] && kill -TERM "$ob" 2>/dev/null || true
    rm -rf "$work"
}

x11_openbox() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    ob=$!
    waitfor "openbox manages the display" "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
}

waitfor() {
    local what=$1 cond=$2 deadline=$((SECONDS + 20))
    until eval "$cond"; do
        [ $SECONDS -ge $deadline ] && fail "$what"
        sleep 0.05
    done
}
