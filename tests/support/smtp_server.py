#!/usr/bin/python3
"""Loopback SMTP server for Brenoda's tests and benchmark (aiosmtpd).

Prints "PORT <n>" on its first line once it listens. Modes:
  --store DIR        write every accepted message as DIR/NNNNNN.eml and a parsed DIR/NNNNNN.json, the decoded
                     attachments of a MIME message as DIR/NNNNNN.attK
  --refuse ADDR      answer 550 to RCPT TO for this address (repeatable)
  --tls DIR          offer STARTTLS with a throwaway CA and server certificate made in DIR (DIR/ca.pem)
  --rsa              make those keys RSA instead of EC (P-256)
  --auth USER:PASS   demand AUTH (PLAIN, LOGIN) before MAIL; offered only after STARTTLS
  --data-delay SEC   wait before answering the end of DATA (a message in flight for a while)
  --accept-delay SEC keep the message first, then wait before answering the end of DATA: a client that stops in
                     the wait leaves a message the server has but the client never heard of
  --hang             accept connections and never say a word
  --max-size BYTES   the largest message accepted; 0 for no limit (the benchmark's large attachments)
"""
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import ssl
import subprocess
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_certificates(folder, rsa=False):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if os.path.exists(pem):
        return pem, key
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    if rsa:
        ec = ["-newkey", "rsa:2048", "-nodes"]
    else:
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Brenoda Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
        "-days", "2", "-extfile", ext)
    return pem, key


class Handler:
    def __init__(self, args):
        self.store = args.store
        self.refuse = {a.lower() for a in args.refuse}
        self.delay = args.data_delay
        self.accept_delay = args.accept_delay
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refuse:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.delay:
            await asyncio.sleep(self.delay)
        self.count += 1
        if self.store:
            base = os.path.join(self.store, "%06d" % self.count)
            raw = envelope.content
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            # A multipart message: the text part is the body, every other part an attachment saved beside it.
            text = msg.get_body(preferencelist=("plain",)) if msg.is_multipart() else msg
            attachments = []
            for n, part in enumerate(msg.iter_attachments() if msg.is_multipart() else []):
                path = "%s.att%d" % (base, n)
                with open(path, "wb") as f:
                    f.write(part.get_payload(decode=True) or b"")
                attachments.append({"filename": part.get_filename() or "", "content_type": part.get_content_type(),
                                    "disposition": part.get_content_disposition() or "", "file": path})
            info = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "from": str(msg.get("From", "")),
                "to": str(msg.get("To", "")),
                "subject": str(msg.get("Subject", "")),
                "organization": str(msg.get("Organization", "")),
                "date": str(msg.get("Date", "")),
                "message_id": str(msg.get("Message-ID", "")),
                "content_type": msg.get_content_type(),
                "list_unsubscribe": str(msg.get("List-Unsubscribe", "")),
                "list_unsubscribe_post": str(msg.get("List-Unsubscribe-Post", "")),
                "defects": [type(d).__name__ for p in msg.walk() for d in p.defects],
                "charset": (text.get_content_charset() or "") if text is not None else "",
                "transfer_encoding": str(text.get("Content-Transfer-Encoding", "")) if text is not None else "",
                "body": text.get_content() if text is not None else "",
                "attachments": attachments,
                "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else "",
                "tls": session.ssl is not None,
            }
            with open(base + ".eml", "wb") as f:
                f.write(raw)
            with open(base + ".tmp", "w", encoding="utf-8") as f:
                json.dump(info, f, ensure_ascii=False)
            os.replace(base + ".tmp", base + ".json")
        if self.accept_delay:
            await asyncio.sleep(self.accept_delay)
        return "250 2.0.0 Ok: queued as %d" % self.count


class Authenticator:
    def __init__(self, user, password):
        self.user, self.password = user.encode(), password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == self.user \
            and auth_data.password == self.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


async def hang(reader, writer):
    try:
        await reader.read()  # until the client gives up
    finally:
        writer.close()


async def main():
    # A refused handshake (a test of an untrusted CA) is expected: keep its trace out of the test output.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--store")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--tls")
    p.add_argument("--rsa", action="store_true")
    p.add_argument("--auth")
    p.add_argument("--data-delay", type=float, default=0)
    p.add_argument("--accept-delay", type=float, default=0)
    p.add_argument("--hang", action="store_true")
    p.add_argument("--max-size", type=int)
    # For a client that cannot read our standard output or close our standard input (a Windows test program
    # under Wine): the port goes into a file, and the server ends when the stop file appears or after a while.
    p.add_argument("--port-file")
    p.add_argument("--stop-file")
    p.add_argument("--lifetime", type=float, default=900)
    args = p.parse_args()

    loop = asyncio.get_running_loop()
    if args.hang:
        server = await asyncio.start_server(hang, "127.0.0.1", args.port)
    else:
        handler = Handler(args)
        context = None
        if args.tls:
            pem, key = make_certificates(args.tls, args.rsa)
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(pem, key)
        kwargs = dict(tls_context=context, require_starttls=False, hostname="localhost", decode_data=False,
                      enable_SMTPUTF8=True, ident="Brenoda test server")
        if args.max_size is not None:
            kwargs.update(data_size_limit=args.max_size or None)
        if args.auth:
            user, _, password = args.auth.partition(":")
            kwargs.update(auth_required=True, auth_require_tls=True, authenticator=Authenticator(user, password))
        server = await loop.create_server(lambda: SMTP(handler, **kwargs), "127.0.0.1", args.port)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("PORT %d\n" % port)
        os.replace(args.port_file + ".part", args.port_file)
    if args.stop_file:
        deadline = loop.time() + args.lifetime
        while not os.path.exists(args.stop_file) and loop.time() < deadline:
            await asyncio.sleep(0.05)
    else:
        # Ends when the test closes our standard input or kills us.
        await loop.run_in_executor(None, sys.stdin.read)
    server.close()
    # The port file goes once nothing listens: a client that cannot wait for this process waits for that.
    if args.port_file:
        os.remove(args.port_file)


if __name__ == "__main__":
    asyncio.run(main())
