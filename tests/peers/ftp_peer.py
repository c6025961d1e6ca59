"""FTP server for the update tests: serves a folder on 127.0.0.1, port 0, and prints
"PORT <n>" once it listens. Every command received goes to the DEBUG log file.

--broken NAME    files with this name stop after half their bytes (the data connection
                 closes early, as when a line drops mid-transfer)
--refuse-list    every LIST is answered 550 (SIZE and RETR still work)
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class HalfFile:
    """Gives the first half of a file, then end-of-file."""

    def __init__(self, real):
        self._real = real
        self._left = os.fstat(real.fileno()).st_size // 2
        self.name = real.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            return b""
        chunk = self._real.read(min(size if size > 0 else self._left, self._left))
        self._left -= len(chunk)
        return chunk

    def seek(self, *args):
        return self._real.seek(*args)

    def close(self):
        self.closed = True
        self._real.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-list", action="store_true")
    parser.add_argument("--log", required=True)
    parser.add_argument("--broken", default="")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(filename=args.log, level=logging.DEBUG,
                        format="%(levelname)s %(message)s")

    broken = args.broken

    class PeerFS(AbstractedFS):
        def open(self, filename, mode):
            real = super().open(filename, mode)
            if broken and os.path.basename(filename) == broken and "r" in mode:
                return HalfFile(real)
            return real

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    refuse_list = args.refuse_list

    class Handler(FTPHandler):
        def ftp_LIST(self, path):
            if refuse_list:
                self.respond("550 Listing refused.")
                return None
            return super().ftp_LIST(path)

    Handler.authorizer = authorizer
    Handler.abstracted_fs = PeerFS
    Handler.auth_failed_timeout = 0
    Handler.passive_ports = range(61000, 62000)
    Handler.permit_foreign_addresses = False

    # The test holds our stdin open; when it goes away, so do we.
    def watch_parent():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever()
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
