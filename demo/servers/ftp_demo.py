"""The demo's update server: FTP on 127.0.0.1:2121 with the client's update account, explicit
TLS required on every connection (certificate <run folder>/tls/ftp.crt, signed by the demo's
authority <run folder>/tls/ca.crt), serving a signed release.

The served tree is built in <run folder>/ftp-root from the repository's demo folder: the
stand-in programs of demo/ftp/HelpZelvanni, the demo's command file, per-company file and
pictures, and a release mark equal to the demo's relatt.txt. With HZ_DEMO_NEW_RELEASE=1 the
release mark differs, so the client takes the new-release branch and starts the update program.
Every served file is signed with hz-release-sign and a key made for this run
(<run folder>/tls/release.key); its public key goes into <run folder>/Server.ini as
UpdatePublicKey.
Usage: ftp_demo.py <run folder> <hz-release-sign program>
"""
import os
import re
import shutil
import subprocess
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from ftp_peer import AcceptingTlsDataHandler  # noqa: E402  (the tests' server fix)

USER = "zelvanniqn7update"
PASSWORD = "brin6k4QZ8"
PORT = 2121


def build_tree(demo, root):
    shutil.rmtree(root, ignore_errors=True)
    folder = os.path.join(root, "HelpZelvanni")
    shutil.copytree(os.path.join(demo, "ftp", "HelpZelvanni"), folder)
    shutil.copy2(os.path.join(demo, "NewcmdIsl.ini"), folder)
    os.makedirs(os.path.join(folder, "iniclienti"))
    for name in os.listdir(demo):
        if name.endswith(".ini") and name[:-4].isdigit():
            shutil.copy2(os.path.join(demo, name), os.path.join(folder, "iniclienti"))
    shutil.copytree(os.path.join(demo, "Immagini"), os.path.join(folder, "Immagini"))
    with open(os.path.join(demo, "relatt.txt"), "rb") as installed:
        mark = installed.read()
    if os.environ.get("HZ_DEMO_NEW_RELEASE") == "1":
        mark = b"REL 5.1 del 15/01/2027\r\n"
    with open(os.path.join(folder, "relsrv.txt"), "wb") as served:
        served.write(mark)


def sign_release(run, tool, root):
    """A fresh key pair, every served file signed, the public key given to the client."""
    key = os.path.join(run, "tls", "release.key")
    if os.path.exists(key):
        os.remove(key)
    public = subprocess.run([tool, "keygen", key], check=True, capture_output=True,
                            text=True).stdout.strip()
    files = [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]
    subprocess.run([tool, "sign", key] + files, check=True, stdout=subprocess.DEVNULL)
    ini = os.path.join(run, "Server.ini")
    with open(ini, "r", encoding="latin-1", newline="") as f:
        text = f.read()
    text = re.sub(r"(?m)^UpdatePublicKey=.*?(\r?)$", lambda m: "UpdatePublicKey=" + public
                  + m.group(1), text)
    with open(ini, "w", encoding="latin-1", newline="") as f:
        f.write(text)


def main():
    run = sys.argv[1]
    demo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    root = os.path.join(run, "ftp-root")
    build_tree(demo, root)
    sign_release(run, sys.argv[2], root)

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elr")
    handler = TLS_FTPHandler
    handler.certfile = os.path.join(run, "tls", "ftp.crt")
    handler.keyfile = os.path.join(run, "tls", "ftp.key")
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.dtp_handler = AcceptingTlsDataHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(60000, 60100)
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", PORT), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
