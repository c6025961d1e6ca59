"""FTP server for the update tests: serves a folder on 127.0.0.1, port 0, and prints
"PORT <n>" once it listens. Every command received goes to the DEBUG log file.

--broken NAME    files with this name stop after half their bytes (the data connection
                 closes early, as when a line drops mid-transfer)
--refuse-list    every LIST is answered 550 (SIZE and RETR still work)
--tls DIR        explicit TLS required on the control and data connections (nothing is
                 accepted in clear), with DIR/ftp-ca.pem, a self-signed certificate for
                 localhost, 127.0.0.1 and 127.0.0.2 made there when missing
--record FILE    clients reach the server through a relay on 127.0.0.2 that appends every
                 byte of every connection, control and data, both ways, to FILE; "PORT <n>"
                 is then the relay's port (the client takes the passive data port from the
                 server's reply and the host from its control connection, so it reaches the
                 relay's listener of the same port on 127.0.0.2)
"""
import argparse
import logging
import os
import select
import socket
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
             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class RecordingRelay:
    """Listens on 127.0.0.2, forwards each connection to the same port on 127.0.0.1 (or to the
    control port) and appends everything that passes to one file."""

    HOST = "127.0.0.2"

    def __init__(self, record, data_ports=8):
        self._record = open(record, "ab", buffering=0)
        self._lock = threading.Lock()
        self._listeners = []
        for _ in range(data_ports):
            self._listeners.append(self._listen())
        self.data_ports = [l.getsockname()[1] for l in self._listeners]
        self._control = self._listen()
        self.port = self._control.getsockname()[1]

    def _listen(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((self.HOST, 0))
        sock.listen(4)
        return sock

    def start(self, server_port):
        for listener in self._listeners:
            self._accept_in_thread(listener, listener.getsockname()[1])
        self._accept_in_thread(self._control, server_port)

    def _accept_in_thread(self, listener, target_port):
        def accept():
            while True:
                client, _ = listener.accept()
                server = socket.create_connection(("127.0.0.1", target_port))
                threading.Thread(target=self._pump, args=(client, server), daemon=True).start()
        threading.Thread(target=accept, daemon=True).start()

    def _pump(self, a, b):
        peers = {a: b, b: a}
        try:
            while True:
                ready, _, _ = select.select(list(peers), [], [])
                for sock in ready:
                    chunk = sock.recv(65536)
                    if not chunk:
                        return
                    with self._lock:
                        self._record.write(chunk)
                    peers[sock].sendall(chunk)
        except OSError:
            pass
        finally:
            a.close()
            b.close()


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
    parser.add_argument("--record", default="")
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
    relay = RecordingRelay(args.record) if args.record else None
    if relay:
        Handler.passive_ports = relay.data_ports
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
    port = server.socket.getsockname()[1]
    if relay:
        relay.start(port)
        port = relay.port
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    finally:
        server.close_all()


if __name__ == "__main__":
    sys.exit(main())
