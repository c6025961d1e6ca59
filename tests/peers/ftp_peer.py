"""FTP server for the update tests: serves a folder on 127.0.0.1, port 0, and prints
"PORT <n>" once it listens. Every command received goes to the DEBUG log file.

--broken NAME    files with this name stop after half their bytes (the data connection
                 closes early, as when a line drops mid-transfer)
--perm PERMS     pyftpdlib permissions of the account (without "l" listings are refused)
"""
import argparse
import logging
import os
import sys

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
    parser.add_argument("--perm", default="elr")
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
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.abstracted_fs = PeerFS
    Handler.auth_failed_timeout = 0
    Handler.passive_ports = range(61000, 62000)
    Handler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever()
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
