"""The demo's update server: FTP on 127.0.0.1:2121 with the client's update account.

The served tree is built in <run folder>/ftp-root from the repository's demo folder: the
stand-in programs of demo/ftp/HelpZelvanni, the demo's command file, per-company file and
pictures, and a release mark equal to the demo's relatt.txt. With HZ_DEMO_NEW_RELEASE=1 the
release mark differs, so the client takes the new-release branch and starts the update program.
Usage: ftp_demo.py <run folder>
"""
import os
import shutil
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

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


def main():
    run = sys.argv[1]
    demo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    root = os.path.join(run, "ftp-root")
    build_tree(demo, root)

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(60000, 60100)
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", PORT), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
