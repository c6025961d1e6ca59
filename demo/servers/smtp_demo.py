"""The demo's mail server: STARTTLS on 127.0.0.1:2525 for the help-desk account of the demo.

Usage: smtp_demo.py <run folder>. The certificate is made into the run folder as smtp-ca.pem
(Server.ini names it as SmtpCaFile); every message received is kept as a numbered .eml file
in <run folder>/mail-ricevute/.
"""

import configparser
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

import smtp_peer  # noqa: E402  (the same server the tests use)

PORT = 2525
PASSWORD = "Kep51903-1977"
DEFAULT_MAILBOX = "helpdesk@zelvanni.example"


def mailbox(run):
    """The help-desk mailbox of the demo's Server.ini: it is the SMTP account."""
    ini = configparser.ConfigParser(interpolation=None)
    for folder in (run, os.path.join(HERE, "..")):
        path = os.path.join(folder, "Server.ini")
        if os.path.exists(path):
            ini.read(path, encoding="latin-1")
            value = ini.get("Servers", "HelpDeskMailbox", fallback="").strip()
            if value:
                return value
    return DEFAULT_MAILBOX


def main():
    if len(sys.argv) != 2:
        print("uso: smtp_demo.py <cartella di esecuzione>", file=sys.stderr)
        return 2
    run = os.path.abspath(sys.argv[1])
    user = mailbox(run)

    def ready(port):
        print("PORT %d utente %s" % (port, user), flush=True)

    smtp_peer.serve(os.path.join(run, "mail-ricevute"), "127.0.0.1", PORT, user, PASSWORD,
                    cert_folder=run, events=os.path.join(run, "smtp-eventi.log"), ready=ready)
    return 0


if __name__ == "__main__":
    sys.exit(main())
