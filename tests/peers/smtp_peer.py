"""SMTP peer for the mail tests and the demo: aiosmtpd on 127.0.0.1 with STARTTLS and AUTH.

Every received message is written whole, as received, to <out>/<n>.eml, and what Python's own
email parser (email.policy.default) reads in it to <out>/<n>.json: decoded subject, addresses,
text body, attachments and every defect the parser found, so the tests check the encoder against a
reader written by someone else. Every session event (connection, EHLO, login accepted or refused,
recipient refused, message, defect) is appended as one line to <out>/events.log so a test can count
attempts. The listening port is printed as "PORT <n>"
once the server accepts connections. Recipients "rifiutato@..." are refused with 550.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import logging
import os
import ssl
import subprocess
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_certificate(folder, name="smtp-ca"):
    """A self-signed certificate for localhost and 127.0.0.1; returns (cert, key) paths."""
    cert = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825",
             "-keyout", key, "-out", cert, "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def _header(message, name):
    """A header decoded as text, its addresses as (display name, address) pairs, its defects."""
    value = message[name]
    if value is None:
        return None, [], []
    defects = [type(d).__name__ + ": " + str(d) for d in getattr(value, "defects", ())]
    addresses = [[a.display_name, a.addr_spec] for a in getattr(value, "addresses", ())]
    return str(value), addresses, defects


def read_message(raw):
    """What a mail reader shows of a received message, and what it had to put up with."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    result = {"defects": [], "attachments": [], "body": None}
    for name in ("subject", "from", "to", "reply-to", "date", "message-id"):
        text, addresses, defects = _header(message, name)
        result[name] = text
        if name in ("from", "to", "reply-to"):
            result[name + "-addresses"] = addresses
        result["defects"] += ["%s: %s" % (name, d) for d in defects]
    for part in message.walk():
        where = part.get_content_type()
        result["defects"] += ["%s: %s: %s" % (where, type(d).__name__, d) for d in part.defects]
        if part.is_multipart():
            continue
        if part.is_attachment():
            content = part.get_content()
            if isinstance(content, str):
                content = content.encode("utf-8")
            result["attachments"].append({
                "filename": part.get_filename(),
                "content-type": where,
                "name": part.get_param("name"),
                "content": base64.b64encode(content).decode("ascii"),
            })
        elif where == "text/plain" and result["body"] is None:
            result["body"] = part.get_content()
    return result


class Recorder:
    def __init__(self, out, events):
        self.out = out
        self.events = events
        # Numbering goes on after the messages already in the folder, so none is overwritten.
        numbers = [int(n[:-4]) for n in os.listdir(out) if n.endswith(".eml") and n[:-4].isdigit()]
        self.count = max(numbers, default=0)

    def event(self, text):
        with open(self.events, "a", encoding="utf-8") as f:
            f.write(text + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.event("EHLO " + hostname)
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("rifiutato@"):
            self.event("RCPT REFUSED " + address)
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        # Written beside and renamed, so a reader never sees half a message.
        path = os.path.join(self.out, "%d.eml" % self.count)
        try:
            parsed = read_message(envelope.original_content)
        except Exception as e:  # a message the parser cannot take at all is a defect too
            parsed = {"defects": ["unreadable: %r" % e], "attachments": [], "body": None}
        for defect in parsed["defects"]:
            self.event("DEFECT %d %s" % (self.count, defect))
        # The reading first, so it is there once the message is.
        with open(path + ".json.part", "w", encoding="utf-8") as f:
            json.dump(parsed, f, ensure_ascii=False)
        os.replace(path + ".json.part", os.path.join(self.out, "%d.json" % self.count))
        with open(path + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(path + ".part", path)
        self.event("MESSAGE %d FROM %s TO %s" % (self.count, envelope.mail_from,
                                                  ",".join(envelope.rcpt_tos)))
        return "250 Message accepted for delivery"


class Authenticator:
    def __init__(self, recorder, user, password):
        self.recorder = recorder
        self.user = user
        self.password = password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == self.user
              and auth_data.password.decode() == self.password)
        self.recorder.event("AUTH %s %s" % (mechanism, "OK" if ok else "REFUSED"))
        # handled=False: a refused login must still get its 535 reply.
        return AuthResult(success=ok, handled=False)


class CountingSMTP(SMTP):
    def connection_made(self, transport):
        if not getattr(self, "_counted", False):
            self._counted = True
            self.event_handler.event("CONNECT")
        super().connection_made(transport)


def serve(out, host, port, user, password, starttls=True, cert_folder=None, events=None,
          ready=None):
    # Refused handshakes are expected in the tests; their tracebacks would only be noise.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    os.makedirs(out, exist_ok=True)
    recorder = Recorder(out, events or os.path.join(out, "events.log"))
    context = None
    if starttls:
        cert, key = make_certificate(cert_folder or out)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
    authenticator = Authenticator(recorder, user, password)

    def factory():
        return CountingSMTP(recorder, tls_context=context, require_starttls=starttls,
                            auth_required=True, auth_require_tls=starttls,
                            authenticator=authenticator, hostname="localhost")

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, host, port))
    bound = server.sockets[0].getsockname()[1]
    if ready:
        ready(bound)
    try:
        loop.run_forever()
    finally:
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-starttls", action="store_true")
    args = parser.parse_args()

    def ready(port):
        print("PORT %d" % port, flush=True)

    serve(args.out, "127.0.0.1", args.port, args.user, args.password,
          starttls=not args.no_starttls, ready=ready)


if __name__ == "__main__":
    sys.exit(main())
