"""Flushing the outbox beside smtplib: 100 queued messages of 50 KiB each, sent by
`Help_Zelvanni --flush-outbox` to the SMTP test peer on 127.0.0.1, then the same 100 files sent
by Python's smtplib over one connection (STARTTLS and login once) to the same peer.

Usage: outbox_bench.py <Help_Zelvanni> <smtp_peer.py> [count] [KiB]
"""
import json
import os
import shutil
import smtplib
import ssl
import subprocess
import sys
import tempfile
import time

MAILBOX = "helpdesk@zelvanni.example"
PASSWORD = "Kep51903-1977"


def make_pair(folder, n, size):
    body = ("Descrizione Problema: prova %d\r\n" % n)
    line = "x" * 76 + "\r\n"
    body += line * (size // len(line))
    eml = ("Date: Wed, 10 Nov 2021 09:12:00 +0100\r\n"
           "From: <%s>\r\nTo: <%s>\r\nSubject: Richiesta %d\r\n"
           "Message-ID: <bench-%d@zelvanni.example>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n\r\n" % (MAILBOX, MAILBOX, n, n)) + body
    name = "bench-%03d" % n
    with open(os.path.join(folder, name + ".eml"), "wb") as f:
        f.write(eml.encode("ascii"))
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump({"from": MAILBOX, "to": [MAILBOX], "created": "2021-11-10T09:12:00",
                   "attempts": 4, "lastError": "prova"}, f)
    return os.path.join(folder, name + ".eml")


def start_peer(script, out):
    peer = subprocess.Popen(["/usr/bin/python3", script, "--out", out, "--user", MAILBOX,
                             "--password", PASSWORD], stdout=subprocess.PIPE, text=True)
    line = peer.stdout.readline()
    if not line.startswith("PORT "):
        raise SystemExit("the SMTP peer did not start")
    return peer, int(line.split()[1])


def received(out):
    try:
        with open(os.path.join(out, "events.log")) as f:
            return sum(1 for l in f if l.startswith("MESSAGE"))
    except FileNotFoundError:
        return 0


def main():
    program, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    size = (int(sys.argv[4]) if len(sys.argv) > 4 else 50) * 1024
    work = tempfile.mkdtemp(prefix="hz-outbox-bench-")
    try:
        peer_out = os.path.join(work, "peer")
        os.makedirs(peer_out)
        peer, port = start_peer(script, peer_out)
        try:
            ca = os.path.join(peer_out, "smtp-ca.pem")
            folder = os.path.join(work, "program")
            outbox = os.path.join(folder, "Outbox")
            os.makedirs(outbox)
            with open(os.path.join(folder, "Server.ini"), "w") as f:
                f.write("[Servers]\r\nSmtpHost=localhost\r\nSmtpPort=%d\r\nSmtpCaFile=%s\r\n"
                        % (port, ca))
            files = [make_pair(outbox, n, size) for n in range(count)]
            contents = []
            for path in files:
                with open(path, "rb") as f:
                    contents.append(f.read())

            start = time.perf_counter()
            run = subprocess.run([program, "--flush-outbox"], cwd=folder,
                                 stdout=subprocess.DEVNULL)
            ours = time.perf_counter() - start
            if run.returncode != 0 or received(peer_out) != count:
                raise SystemExit("the flush failed: exit %d, %d received"
                                 % (run.returncode, received(peer_out)))

            start = time.perf_counter()
            context = ssl.create_default_context(cafile=ca)
            with smtplib.SMTP("localhost", port) as smtp:
                smtp.starttls(context=context)
                smtp.login(MAILBOX, PASSWORD)
                for data in contents:
                    smtp.sendmail(MAILBOX, [MAILBOX], data)
            theirs = time.perf_counter() - start
            if received(peer_out) != 2 * count:
                raise SystemExit("smtplib did not deliver every message")
        finally:
            peer.terminate()
            peer.wait()
        print("%d messages of %d KiB" % (count, size // 1024))
        print("Help_Zelvanni --flush-outbox (one connection per message): %.2f s, %.1f ms/message"
              % (ours, 1000 * ours / count))
        print("smtplib, one connection:                                   %.2f s, %.1f ms/message"
              % (theirs, 1000 * theirs / count))
        print("ratio: %.2f" % (ours / theirs))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
