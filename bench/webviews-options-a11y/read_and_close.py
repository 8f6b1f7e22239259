#!/usr/bin/python3
# By hand: a screen reader's reading of the options view, through the accessibility
# bus (pyatspi). Starts bench_webviews_options_a11y_window with ROWS rows of 64 cells,
# waits for its page, finds its table, then either reads every cell (the table's
# cell at each row and column, then its name) or asks the table for all its children
# in one call (--children: the bus's GetChildren), then closes the window and prints
# the window's longest gaps. Run under the accessibility bus and an X server:
#   dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately &
#     sleep 1; QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 xvfb-run -a /usr/bin/python3 read_and_close.py PROGRAM ROWS'
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi

program, rows = sys.argv[1], int(sys.argv[2])
children = "--children" in sys.argv
p = subprocess.Popen([program, str(rows)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
assert p.stdout.readline().strip() == "shown"


def find_table():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        found = pyatspi.findDescendant(app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TABLE)
        if found is not None:
            return found
    return None


table = None
for _ in range(100):
    table = find_table()
    if table is not None:
        break
    time.sleep(0.1)
assert table is not None, "no table on the bus"
t = table.queryTable()
print(f"table: {t.nRows} rows x {t.nColumns} columns, {table.childCount} children")
start = time.monotonic()
if children:
    # The bus's own GetChildren, once, on the table (gdbus on the accessibility bus).
    address = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                              "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                             capture_output=True, text=True).stdout.strip()[2:-3]
    start = time.monotonic()
    answer = subprocess.run(["gdbus", "call", "--address", address, "--dest", table.app.bus_name, "--object-path",
                             table.path, "--method", "org.a11y.atspi.Accessible.GetChildren", "--timeout", "600"],
                            capture_output=True, text=True)
    print(f"all children in one call: {answer.stdout.count('/org/a11y/atspi/accessible/')} in "
          f"{time.monotonic() - start:.2f} s {answer.stderr.strip()[:200]}")
else:
    chars = 0
    for r in range(t.nRows):
        for c in range(t.nColumns):
            chars += len(t.getAccessibleAt(r, c).name)
    print(f"read {chars} cells in {time.monotonic() - start:.2f} s")
p.stdin.write("close\n")
p.stdin.flush()
print(p.stdout.read().strip())
print("exit", p.wait())
