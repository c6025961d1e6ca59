"""FTP server for the update tests: serves a folder on 127.0.0.1, port 0, and prints
"PORT <n>" once it listens. Every command received goes to the DEBUG log file.

--broken NAME    files with this name stop after half their bytes (the data connection
                 closes early, as when a line drops mid-transfer)
--refuse-list    every LIST is answered 550 (SIZE and RETR still work)
--tls DIR        explicit TLS required on the control and data connections (nothing is
                 accepted in clear), with DIR/ftp-ca.pem, a self-signed certificate for
                 localhost and 127.0.0.1 made there when missing
"""
import argparse
import logging
import os
import subprocess
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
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


class AcceptingTlsDataHandler(TLS_DTPHandler):
    """pyftpdlib 1.5.7 closes a data connection still in its TLS handshake as if the client
    had gone (fixed upstream later): this one stays readable while accepting."""

    def readable(self):
        return self._ssl_accepting or super().readable()


def make_certificate(folder):
    """A self-signed certificate for localhost and 127.0.0.1; returns (cert, key) paths."""
    cert = os.path.join(folder, "ftp-ca.pem")
    key = os.path.join(folder, "ftp-ca.key")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-days", "825", "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--refuse-list", action="store_true")
    parser.add_argument("--log", required=True)
    parser.add_argument("--broken", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", default="")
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

    class Handler(TLS_FTPHandler if args.tls else FTPHandler):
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
    if args.tls:
        Handler.dtp_handler = AcceptingTlsDataHandler
        Handler.certfile, Handler.keyfile = make_certificate(args.tls)
        Handler.tls_control_required = True
        Handler.tls_data_required = True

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
