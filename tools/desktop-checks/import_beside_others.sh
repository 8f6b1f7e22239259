#!/usr/bin/env bash
# A check by hand, not a test (the test suite never runs it): the main program imports
# a 3,000,000-row history through File > Imports & Exports, as a person does it, while
# other programs use the database, on a virtual X server of its own with openbox.
#
#   tools/desktop-checks/import_beside_others.sh STAGE [options] [SCENARIO...]
#
# STAGE is a staged build (build/stage of a worktree, after scripts/build --run or
# `ninja -C build ravenmark glb-database glb-stage-files ...`): its ravenmark and a copy
# of its data/Glimmerbay.db are used. The script starts itself again under
#   xvfb-run -a -s '-screen 0 1280x1024x24'
# and needs xvfb-run, openbox, xdotool, xprop, ImageMagick (import, convert), sqlite3,
# tesseract (tesseract-ocr, to read the messages off the screen) and /usr/bin/python3
# with python3-xlib (apt-get install -y python3-xlib tesseract-ocr).
#
# Options:
#   --shots DIR        keeps the screenshots there (default: a folder that is printed)
#   --symbols N        symbols in the history file (1000)
#   --days N           days of each symbol (3000): N x symbols lines
#   --cancel-after S   seconds after the "Continue?" answer the cancel scenario presses
#                      the window's Cancel (10)
#   --hold S           how long each reader holds its read (0.9)
#
# Scenarios (default: all, in this order):
#   alone        the import with nothing beside it (the reference)
#   one-reader   one sqlite3 shell reading back to back, each read held HOLD s
#   two-readers  two such shells
#   writers      two such shells and two writer shells (.timeout 1000 and 3000), each
#                an INSERT into WatchHistory every 100 ms
#   cancel       one reader shell; the import cancelled part-way
# The readers are real `sqlite3 -cmd '.timeout 5000' DB` shells; the shell has no
# sleep, so beside.py types into them: `BEGIN; SELECT count(*) FROM Detail;`, then
# `COMMIT;` HOLD s after the BEGIN, and the next BEGIN at once.
#
# For each scenario the script copies a fresh database, starts the staged ravenmark on
# it with settings of its own (XDG_CONFIG_HOME), opens File > Imports & Exports, moves
# Symbol, Date and Close into the import order, types the date format yyyymmdd,
# presses Run, types the file's path into the file dialog, reads the "Continue?"
# question off the screen and answers Yes, waits for the end message and reads it.
# Meanwhile beside.py samples the -wal file every 0.1 s and sends _NET_WM_PING to the
# main window every 100 ms (the answer comes from the program's event loop: its delay
# is how long the window's events waited). One summary line block per scenario.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() { sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage
stage=$(cd "$1" && pwd) || usage
shift
shots="" symbols=1000 days=3000 cancel_after=10 hold=0.9 scenarios=()
while [ $# -gt 0 ]; do
    case "$1" in
        --shots) shots=$2; shift 2 ;;
        --symbols) symbols=$2; shift 2 ;;
        --days) days=$2; shift 2 ;;
        --cancel-after) cancel_after=$2; shift 2 ;;
        --hold) hold=$2; shift 2 ;;
        alone|one-reader|two-readers|writers|cancel) scenarios+=("$1"); shift ;;
        *) usage ;;
    esac
done
[ ${#scenarios[@]} -gt 0 ] || scenarios=(alone one-reader two-readers writers cancel)
[ -x "$stage/ravenmark" ] && [ -f "$stage/data/Glimmerbay.db" ] || { echo "no staged ravenmark and database in $stage" >&2; exit 2; }
py=/usr/bin/python3

if [ -z "${IMPORT_BESIDE_INNER:-}" ]; then
    for tool in xvfb-run openbox xdotool xprop import convert sqlite3 tesseract stdbuf; do
        command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
    done
    "$py" -c 'import Xlib' 2>/dev/null || { echo "missing python3-xlib for $py" >&2; exit 1; }
    if [ -z "$shots" ]; then shots=$(mktemp -d /tmp/import-beside-shots.XXXXXX); fi
    mkdir -p "$shots"
    shots=$(cd "$shots" && pwd)
    args=(--shots "$shots" --symbols "$symbols" --days "$days" --cancel-after "$cancel_after" --hold "$hold")
    exec env IMPORT_BESIDE_INNER=1 xvfb-run -a -s '-screen 0 1280x1024x24' \
        bash "$0" "$stage" "${args[@]}" "${scenarios[@]}"
fi

# ---- Inside the virtual X server ---------------------------------------------------

work=$(mktemp -d /tmp/import-beside.XXXXXX)
ob="" pid="" comp=""
cleanup() {
    [ -n "$comp" ] && kill -TERM "$comp" 2>/dev/null || true
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
    [ -n "$ob" ] && kill -TERM "$ob" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb

fail() {
    echo "FAIL ($scenario): $*" >&2
    [ -f "$dir/program.out" ] && { echo "--- program output" >&2; tail -20 "$dir/program.out" >&2; }
    import -window root "$shots/$scenario-failed.png" 2>/dev/null || true
    echo "screenshot: $shots/$scenario-failed.png" >&2
    exit 1
}
# Waits up to $2 seconds (default 120) for the shell condition $1.
waitfor() {
    local cond=$1 limit=${2:-120} deadline
    deadline=$(($(date +%s) + limit))
    until eval "$cond"; do
        [ "$(date +%s)" -ge "$deadline" ] && fail "not within $limit s: $cond"
        sleep 0.1
    done
}
now() { date +%s.%N; }
bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1048576 }'; }
# The program's visible windows whose caption is exactly $1.
windows() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null || true; }
# A message box of the program: a visible window captioned like the main window that is
# not it nor any of the ids given.
message() {
    local w skip
    for w in $(windows Ravenmark); do
        [ "$w" = "$main" ] && continue
        for skip in "$@"; do [ "$w" = "$skip" ] && continue 2; done
        echo "$w"
        return
    done
}
# The text of window $1 as read off the screen, on one line: what the message's icon
# reads as (a word of one or two marks before the text) and its buttons (after the
# text's last full stop or question mark) left out.
read_text() {
    import -window "$1" "$dir/read.png" 2>/dev/null || return 0
    convert "$dir/read.png" -resize 300% -colorspace Gray "$dir/read-big.png"
    tesseract "$dir/read-big.png" - 2>/dev/null | sed '/^[[:space:]]*$/d' | paste -sd'|' | sed 's/|/ | /g' |
        sed 's/^[^ ]\{1,2\} //; s/\(.*[.?]\).*/\1/'
}
# A click at ($2, $3) of window $1.
click() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
    sleep 0.2
}
activate() {
    local hex
    hex=$(printf 0x%x "$1")
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
    waitfor "xprop -root _NET_ACTIVE_WINDOW | grep -q '# $hex\$'" 30
}
shot() { import -window root "$shots/$scenario-$1.png" 2>/dev/null || true; }

openbox --sm-disable >"$work/openbox.log" 2>&1 &
ob=$!
scenario=setup dir=$work
waitfor "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" 30

history=$work/history.txt
echo "Writing the history file: $symbols symbols x $days days ..."
"$py" "$here/beside.py" history "$history" "$symbols" "$days"
lines=$(wc -l <"$history")
echo "  $history: $lines lines, $(mb "$(bytes "$history")")"
echo "Program: $stage/ravenmark   screenshots: $shots"
summary=$work/summary.txt
: >"$summary"

run_scenario() {
    scenario=$1
    local readers=0 writers="" cancel=0
    case "$scenario" in
        one-reader) readers=1 ;;
        two-readers) readers=2 ;;
        writers) readers=2 writers=1000,3000 ;;
        cancel) readers=1 cancel=1 ;;
    esac
    dir=$work/$scenario
    local inst=$dir/install db
    mkdir -p "$inst/data" "$dir/config/ravenmark" "$dir/runtime"
    chmod 700 "$dir/runtime"
    db=$inst/data/Glimmerbay.db
    cp "$stage/data/Glimmerbay.db" "$db"
    {
        echo "[Services]"
        for key in QuoteUS QuoteCA QuoteUK QuoteAU Publisher PublisherFtp FreeData QuickChart Options NewsMain NewsAU \
                   NewsUK Board Search; do
            echo "$key=http://127.0.0.1:9"
        done
    } >"$inst/services.ini"
    printf '[%%General]\nVersion=4.41\nDate=6/10/2000\nAppPath=%s/\nWatchActive=0\n\n[Prompts]\nP2=1\n' \
        "$inst" >"$dir/config/ravenmark/Ravenmark.ini"
    local before
    before=$(sqlite3 "$db" 'SELECT count(*) FROM Detail')

    echo "== $scenario: readers $readers, writers ${writers:-none}$([ $cancel = 1 ] && echo ", Cancel after ${cancel_after} s")"
    XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime "$stage/ravenmark" >"$dir/program.out" 2>&1 &
    pid=$!
    main=""
    waitfor '[ -n "$(windows Ravenmark)" ] && xprop -id "$(windows Ravenmark | head -1)" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_VERT'
    main=$(windows Ravenmark | head -1)

    # File > Imports & Exports.
    activate "$main"
    xdotool key --clearmodifiers alt+f
    sleep 0.3
    xdotool key i
    waitfor '[ -n "$(windows "Imports & Exports")" ]'
    local win
    win=$(windows "Imports & Exports")
    activate "$win"
    # Symbol, Date and Close into the order: the first field twice, then Close (the
    # fourth left); then the date format.
    click "$win" 47 221; click "$win" 152 242
    click "$win" 47 221; click "$win" 152 242
    click "$win" 47 260; click "$win" 152 242
    click "$win" 370 269
    xdotool key ctrl+a
    xdotool type yyyymmdd
    sleep 0.3
    shot 1-choices

    # The companions, and the watches, from here to the end message.
    comp_out=$dir/companions.json
    "$py" "$here/beside.py" companions --db "$db" --win "$main" --readers "$readers" --writers "$writers" \
        --hold "$hold" --out "$comp_out" 2>"$dir/companions.err" &
    comp=$!
    waitfor '[ -f "$comp_out.ready" ]' 30
    sleep 2

    click "$win" 467 421
    waitfor '[ -n "$(windows "Import from File")" ]'
    local fd
    fd=$(windows "Import from File")
    activate "$fd"
    xdotool type --delay 5 "$history"
    xdotool key Return
    waitfor '[ -n "$(message)" ]'
    local q
    q=$(message)
    activate "$q"
    local question
    question=$(read_text "$q")
    case "$question" in *T0000*) ;; *) fail "the question does not show the file's first line: $question" ;; esac
    shot 2-question
    xdotool key Return
    local t0 t1 ask="" endmsg=""
    t0=$(now)

    local t_shot
    t_shot=$(($(date +%s) + 5))
    if [ $cancel = 1 ]; then
        t_shot=$(($(date +%s) + cancel_after))
        waitfor '[ "$(date +%s)" -ge $t_shot ] || [ -n "$(message "$q")" ]' 600
        [ -z "$(message "$q")" ] || fail "the import ended before the Cancel"
        shot 3-running
        click "$win" 567 421
        waitfor '[ -n "$(message "$q")" ]' 600
        ask=$(message "$q")
        local asked
        asked=$(read_text "$ask")
        case "$asked" in *Cancel*) ;; *) fail "not the cancel question: $asked" ;; esac
        activate "$ask"
        xdotool key Return
        local tc
        tc=$(now)
    else
        waitfor '[ "$(date +%s)" -ge $t_shot ] || [ -n "$(message "$q")" ]' 600
        [ -n "$(message "$q")" ] || shot 3-running
    fi
    waitfor '[ -n "$(message "$q" "$ask")" ]' 1800
    t1=$(now)
    local wal_end
    wal_end=$(bytes "$db-wal")
    local log_end log_later
    log_end=$("$py" "$here/beside.py" walstate "$db")
    endmsg=$(message "$q" "$ask")
    sleep 0.5
    shot 4-end
    local said
    said=$(read_text "$endmsg")
    sleep 3
    local wal_later
    wal_later=$(bytes "$db-wal")
    log_later=$("$py" "$here/beside.py" walstate "$db")
    kill -TERM "$comp"
    wait "$comp" || true
    comp=""
    activate "$endmsg"
    xdotool key Return
    kill -TERM "$pid"
    wait "$pid" || true
    pid=""
    local after
    after=$(sqlite3 -cmd '.timeout 5000' "$db" 'SELECT count(*) FROM Detail')

    {
        echo "== $scenario (readers $readers, writers ${writers:-none}$([ $cancel = 1 ] && echo ", cancelled after ${cancel_after} s"))"
        echo "  rows imported     : $((after - before)) of $lines"
        awk -v a="$t0" -v b="$t1" -v n=$((after - before)) \
            'BEGIN { printf "  time              : %.1f s from Yes to the end message (%.0f rows/s)\n", b - a, n / (b - a) }'
        [ $cancel = 1 ] && awk -v a="$tc" -v b="$t1" 'BEGIN { printf "  cancel to message : %.2f s from Yes on the cancel question\n", b - a }'
        "$py" - "$comp_out" "$wal_end" "$wal_later" "$log_end" "$log_later" "$t0" "$t1" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
mb = lambda b: "%.1f MB" % (b / 1048576)
w = d["wal"]
print("  largest -wal      : %s (%d samples, every 0.1 s)" % (mb(w["largest_bytes"]), w["samples"]))
print("  -wal after        : %s when the end message showed (%s), %s 3 s later (%s)"
      % (mb(int(sys.argv[2])), sys.argv[4], mb(int(sys.argv[3])), sys.argv[5]))
for r in d["readers"]:
    print("  reader            : %d reads, longest %.2f s, %d errors%s" % (r["reads"], r["longest_read_s"], r["errors"],
          (" (" + r["first_error"] + ")") if "first_error" in r else ""))
for x in d["writers"]:
    print("  writer .timeout %-4d: %d attempts, %d refused (database is locked), %d other errors, longest attempt %.2f s"
          % (x["timeout_ms"], x["attempts"], x["refusals"], x["other_errors"], x["longest_attempt_s"]))
p = d["ping"]
print("  _NET_WM_PING      : %d sent, %d answered, longest %s ms, median %s ms, %d over 250 ms, %d unanswered at the end%s"
      % (p["sent"], p["answered"], p["longest_ms"], p["median_ms"], p["over_250ms"], p["unanswered"],
         (" (oldest %s ms)" % p["oldest_unanswered_ms"]) if p["unanswered"] else ""))
t0, t1 = float(sys.argv[6]), float(sys.argv[7])
print("  longest pings     : " + ", ".join("%.0f ms at %+.1f s" % (ms, at - t0) for ms, at in p["longest5"])
      + " (sent that long after Yes; the end message came at %+.1f s)" % (t1 - t0))
EOF
        echo "  question          : $question"
        [ -n "$ask" ] && echo "  cancel question   : $asked"
        echo "  end message       : $said"
        if [ $cancel = 1 ]; then
            case "$said" in
                *cancelled*) ;;
                *) echo "  note              : the Cancel came after the rows were written (while the end copied the log)" ;;
            esac
        fi
        echo "  screenshots       : $shots/$scenario-*.png"
    } | tee -a "$summary"
    cp "$comp_out" "$shots/$scenario-companions.json"
    rm -rf "$inst"
}

for s in "${scenarios[@]}"; do run_scenario "$s"; done
echo
echo "==== Summary ($(date -u '+%Y-%m-%d %H:%M UTC'), $stage)"
cat "$summary"
cp "$summary" "$shots/summary.txt"
