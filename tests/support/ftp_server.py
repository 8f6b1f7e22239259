#!/usr/bin/env python3
"""A loopback FTP server for the tests and the demo: anonymous read access to one
folder.

Prints "PORT <n>" once it listens on 127.0.0.1 (on a free port unless --port is
given) and serves until it is ended or its standard input closes (the test that
started it is gone); with --exit-with PID, until that process has ended instead
(the demo's program; standard input is then not watched).

  --stall NAME   a RETR of a file of that name gets no reply at all (a server that
                 stops answering in the middle of a session); may be repeated
  --drip NAME    a file of that name is sent a few bytes at a time, about 4 bytes
                 a second (a server that keeps a transfer going without moving
                 it on); may be repeated
"""
import argparse
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--stall", action="append", default=[])
    ap.add_argument("--drip", action="append", default=[])
    ap.add_argument("--exit-with", type=int, default=0)
    args = ap.parse_args()
    logging.basicConfig(level=logging.WARNING)

    stalled = set(args.stall)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(os.path.abspath(args.root))

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            if os.path.basename(file) in stalled:
                return None
            return super().ftp_RETR(file)

    dripped = set(args.drip)

    class DripDTPHandler(ThrottledDTPHandler):
        # 4 bytes a send; the throttle then rests the channel about 2 seconds
        # after every 8 bytes.
        def send(self, data):
            f = self.file_obj
            if f is not None and os.path.basename(getattr(f, "name", "")) in dripped:
                self.write_limit = 8
                data = data[:4]
            else:
                self.write_limit = 0
            return super().send(data)

    Handler.authorizer = authorizer
    Handler.dtp_handler = DripDTPHandler
    Handler.banner = "loopback test server ready"
    server = FTPServer(("127.0.0.1", args.port), Handler)

    def end_with_parent():
        sys.stdin.read()
        os._exit(0)

    def end_with_process(pid):
        while True:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                os._exit(0)
            except PermissionError:
                pass
            time.sleep(0.5)

    if args.exit_with > 0:
        threading.Thread(target=end_with_process, args=(args.exit_with,), daemon=True).start()
    else:
        threading.Thread(target=end_with_parent, daemon=True).start()
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
