#!/usr/bin/python3
# The helper of import_beside_others.sh (see its header): the other programs that use
# the database while the main program imports, and the watches kept meanwhile. Never
# run by the test suite.
#
#   beside.py history FILE SYMBOLS DAYS
#       writes a history file of SYMBOLS x DAYS lines "Symbol,yyyymmdd,Close", one
#       symbol's days after another's.
#   beside.py companions --db DB --win WINDOW [--readers N] [--writers MS,MS]
#                        [--hold SECONDS] --out JSON
#       runs until SIGTERM or SIGINT, then writes its figures to JSON:
#       - N reader shells: `sqlite3 -cmd '.timeout 5000' DB`, each fed
#         `BEGIN; SELECT count(*) FROM Detail;`, then `COMMIT;` HOLD seconds (0.9)
#         after the BEGIN was sent, and the next BEGIN at once. The shell has no sleep,
#         so this script is the hand at its keyboard: the read is the shell's own,
#         held open between the two lines.
#       - one writer shell per time-out: `sqlite3 -cmd '.timeout MS' DB` fed an INSERT
#         into WatchHistory every 100 ms (the next one 100 ms after the last began, or
#         at once when the last took longer), its refusals ("database is locked")
#         counted.
#       - the -wal file's size every 0.1 s.
#       - _NET_WM_PING sent to WINDOW every 100 ms; the delay of each answer.
#   beside.py walstate DB
#       prints the frames the log holds and how many of them have been copied into
#       the database (the wal-index header and checkpoint record in DB-shm): all of
#       them copied is a log that the next write begins again from its start.
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time

stop = threading.Event()


def history(path, symbols, days):
    import datetime
    first = datetime.date(2000, 1, 3)
    stamps = [(first + datetime.timedelta(days=d)).strftime("%Y%m%d") for d in range(days)]
    with open(path, "w", newline="") as f:
        for s in range(symbols):
            sym = "T%04d" % s
            base = 10 + s % 90
            lines = ["%s,%s,%.2f\r\n" % (sym, stamps[d], base + (d % 200) / 100.0) for d in range(days)]
            f.write("".join(lines))


class Shell:
    """An sqlite3 shell fed line by line; each step ends with a marker line, its
    output (stderr merged, unbuffered) read back up to the marker."""

    def __init__(self, db, timeout_ms):
        self.p = subprocess.Popen(
            ["stdbuf", "-oL", "-eL", "sqlite3", "-cmd", ".timeout %d" % timeout_ms, db],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, bufsize=0)
        self.n = 0
        self.buf = b""

    def run(self, sql):
        """Sends sql, waits for it to end; returns its output lines."""
        self.n += 1
        marker = "@@done %d" % self.n
        try:
            self.p.stdin.write((sql + "\n.print " + marker + "\n").encode())
            self.p.stdin.flush()
        except BrokenPipeError:
            stop.set()
            return ["(the shell ended)"]
        out = []
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text == marker:
                    return out
                out.append(text)
            chunk = os.read(self.p.stdout.fileno(), 65536)
            if not chunk:
                return out + ["(the shell ended)"]
            self.buf += chunk

    def close(self):
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()


def reader(db, hold, fig):
    sh = Shell(db, 5000)
    fig.update(reads=0, longest_read_s=0.0, errors=0, last_count=None)
    while not stop.is_set():
        t0 = time.monotonic()
        out = sh.run("BEGIN;\nSELECT count(*) FROM Detail;")
        for line in out:
            if line.strip().isdigit():
                fig["last_count"] = int(line)
            elif line.strip():
                fig["errors"] += 1
                fig.setdefault("first_error", line)
        left = hold - (time.monotonic() - t0)
        if left > 0:
            time.sleep(left)
        sh.run("COMMIT;")
        fig["reads"] += 1
        fig["longest_read_s"] = max(fig["longest_read_s"], round(time.monotonic() - t0, 3))
    sh.close()


def writer(db, timeout_ms, fig):
    sh = Shell(db, timeout_ms)
    fig.update(timeout_ms=timeout_ms, attempts=0, refusals=0, other_errors=0, longest_attempt_s=0.0)
    n = 0
    nxt = time.monotonic()
    while not stop.is_set():
        now = time.monotonic()
        if now < nxt:
            time.sleep(nxt - now)
        t0 = time.monotonic()
        nxt = t0 + 0.1
        n += 1
        out = sh.run("INSERT INTO WatchHistory (Ticker_symbol, Current_price, Date_time) "
                     "VALUES ('ZZW%d', %d, datetime('now'));" % (timeout_ms, n))
        took = time.monotonic() - t0
        fig["attempts"] += 1
        fig["longest_attempt_s"] = max(fig["longest_attempt_s"], round(took, 3))
        text = " ".join(out)
        if "database is locked" in text:
            fig["refusals"] += 1
        elif text.strip():
            fig["other_errors"] += 1
            fig.setdefault("first_error", text)
    sh.close()


def walwatch(wal, fig):
    fig.update(samples=0, largest_bytes=0, last_bytes=0)
    series = []
    t_start = time.monotonic()
    nxt = t_start
    while not stop.is_set():
        try:
            size = os.stat(wal).st_size
        except FileNotFoundError:
            size = 0
        fig["samples"] += 1
        fig["largest_bytes"] = max(fig["largest_bytes"], size)
        fig["last_bytes"] = size
        series.append((round(time.monotonic() - t_start, 2), size))
        nxt += 0.1
        time.sleep(max(0.0, nxt - time.monotonic()))
    fig["series_every_1s"] = series[::10]


def pinger(window, fig):
    from Xlib import X, display
    from Xlib.protocol import event as xevent
    d = display.Display()
    root = d.screen().root
    # Qt sends its answer to the root window for StructureNotify (and the window
    # manager's SubstructureRedirect); other clients answer for SubstructureNotify.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    wm_protocols = d.intern_atom("WM_PROTOCOLS")
    ping = d.intern_atom("_NET_WM_PING")
    win = d.create_resource_object("window", window)
    d.sync()
    sent = {}
    delays = []
    seq = 0
    nxt = time.monotonic()
    fd = d.fileno()
    while not stop.is_set():
        now = time.monotonic()
        if now >= nxt:
            seq += 1
            ev = xevent.ClientMessage(window=win, client_type=wm_protocols,
                                      data=(32, [ping, seq, window, 0, 0]))
            win.send_event(ev, event_mask=0)
            d.flush()
            sent[seq] = (time.monotonic(), time.time())
            nxt += 0.1
            if nxt < now:
                nxt = now + 0.1
        timeout = max(0.0, nxt - time.monotonic())
        if d.pending_events() == 0:
            select.select([fd], [], [], timeout)
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage and e.client_type == wm_protocols:
                fmt, data = e.data
                if data[0] == ping and data[1] in sent and data[2] == window:
                    at, wall = sent.pop(data[1])
                    delays.append((time.monotonic() - at, wall))
    now = time.monotonic()
    unanswered = sorted(now - t for t, _ in sent.values())
    longest = sorted(delays, reverse=True)
    fig.update(sent=seq, answered=len(delays),
               longest_ms=round(longest[0][0] * 1000, 1) if delays else None,
               over_250ms=sum(1 for x, _ in delays if x > 0.25),
               median_ms=round(sorted(x for x, _ in delays)[len(delays) // 2] * 1000, 1) if delays else None,
               # the five longest: delay (ms) and the wall-clock time the ping was sent
               longest5=[(round(x * 1000, 1), round(w, 2)) for x, w in longest[:5]],
               unanswered=len(unanswered),
               oldest_unanswered_ms=round(unanswered[-1] * 1000, 1) if unanswered else None)


def companions(args):
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--db", required=True)
    ap.add_argument("--win", required=True, type=lambda s: int(s, 0))
    ap.add_argument("--readers", type=int, default=0)
    ap.add_argument("--writers", default="")
    ap.add_argument("--hold", type=float, default=0.9)
    ap.add_argument("--out", required=True)
    a = ap.parse_args(args)
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    figs = {"readers": [], "writers": [], "wal": {}, "ping": {}}
    threads = [threading.Thread(target=walwatch, args=(a.db + "-wal", figs["wal"])),
               threading.Thread(target=pinger, args=(a.win, figs["ping"]))]
    for _ in range(a.readers):
        f = {}
        figs["readers"].append(f)
        threads.append(threading.Thread(target=reader, args=(a.db, a.hold, f)))
    for ms in [int(x) for x in a.writers.split(",") if x]:
        f = {}
        figs["writers"].append(f)
        threads.append(threading.Thread(target=writer, args=(a.db, ms, f)))
    for t in threads:
        t.daemon = True
        t.start()
    with open(a.out + ".ready", "w") as f:
        f.write("ready\n")
    while not stop.is_set():
        stop.wait(0.2)
    for t in threads:
        t.join(timeout=15)
    with open(a.out + ".tmp", "w") as f:
        json.dump(figs, f, indent=1)
    os.replace(a.out + ".tmp", a.out)


def walstate(db):
    import struct
    try:
        with open(db + "-shm", "rb") as f:
            h = f.read(136)
        frames = struct.unpack_from("=I", h, 16)[0]
        copied = struct.unpack_from("=I", h, 96)[0]
        return "%d frames, %d copied" % (frames, copied)
    except (OSError, struct.error):
        return "no -shm"


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "history":
        history(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif cmd == "companions":
        companions(sys.argv[2:])
    elif cmd == "walstate":
        print(walstate(sys.argv[2]))
    else:
        sys.exit("usage: see the header")
