#!/usr/bin/python3
"""A mail server for the mail engine's tests: aiosmtpd on loopback, with an optional
front that misbehaves (greets 421, answers one byte at a time, cuts the line in DATA).

usage: smtp_server.py --port-file F --spool DIR [--tls CERT KEY] [--user U --password P]
                      [--front MODE] [--refuse rcpt|data|datacmd] [--ntlm]
Writes the listening port to F once ready. Every command the server sees goes to
DIR/commands.log, one line each ("EHLO", "STARTTLS", "AUTH LOGIN", "MAIL", ...);
every message received to DIR/msg-N.eml. Runs until killed.
"""
import os
import sys

# NTLM's hashes need MD4, which OpenSSL 3 keeps in its legacy provider: run again
# with a configuration that loads it beside the default one.
if "--ntlm" in sys.argv and "TARVIX_LEGACY_OPENSSL" not in os.environ:
    conf = os.path.join(sys.argv[sys.argv.index("--spool") + 1], "openssl-legacy.cnf")
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    with open(conf, "w") as f:
        f.write("openssl_conf = init\n[init]\nproviders = prov\n[prov]\ndefault = dflt\nlegacy = lgcy\n"
                "[dflt]\nactivate = 1\n[lgcy]\nactivate = 1\n")
    env = dict(os.environ, OPENSSL_CONF=conf, TARVIX_LEGACY_OPENSSL="1")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import argparse
import asyncio
import socket
import ssl
import struct
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

args = None
counter = [0]
lock = threading.Lock()


def log(line):
    with lock:
        with open(os.path.join(args.spool, "commands.log"), "a") as f:
            f.write(line + "\n")


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if args.refuse == "rcpt":
            return "554 5.7.1 Recipient refused"
        if args.refuse == "rcpt530":
            return "530 5.7.0 Authentication required"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.refuse == "data":
            return "554 5.6.0 Message refused"
        with lock:
            counter[0] += 1
            n = counter[0]
        path = os.path.join(args.spool, "msg-%d.eml" % n)
        with open(path + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(path + ".tmp", path)
        log("STORED %s %s" % (envelope.mail_from, ",".join(envelope.rcpt_tos)))
        return "250 2.0.0 Stored"

    async def auth_MSN(self, server, cmd_args):
        # NTLM: type 1 in, our challenge out, type 3 checked against the password.
        import base64
        from ntlm_auth.compute_response import ComputeResponse
        # challenge_auth hands back the client's answer already base64-decoded.
        if len(cmd_args) > 1:
            t1 = base64.b64decode(cmd_args[1])
        else:
            t1 = await server.challenge_auth("", encode_to_b64=False)
        if t1[:8] != b"NTLMSSP\0" or struct.unpack("<I", t1[8:12])[0] != 1:
            return AuthResult(success=False, handled=False)
        server_challenge = bytes.fromhex("0123456789abcdef")
        msg = b"NTLMSSP\0" + struct.pack("<I", 2) + struct.pack("<HHI", 0, 0, 48) + struct.pack("<I", 0x00008201)
        msg += server_challenge + b"\0" * 8 + struct.pack("<HHI", 0, 0, 48)
        t3 = await server.challenge_auth(base64.b64encode(msg).decode(), encode_to_b64=False)
        ok = False
        if t3[:8] == b"NTLMSSP\0" and struct.unpack("<I", t3[8:12])[0] == 3:
            nt_len, _, nt_off = struct.unpack("<HHI", t3[20:28])
            user_len, _, user_off = struct.unpack("<HHI", t3[36:44])
            nt = t3[nt_off:nt_off + nt_len]
            user = t3[user_off:user_off + user_len].decode("utf-16-le", "replace")
            want = ComputeResponse._get_NTLMv1_response(args.password, server_challenge)[0]
            ok = nt == want and user == args.user
            log("NTLM user=%s nt_ok=%s" % (user, nt == want))
        return AuthResult(success=ok, handled=False)


class LoggingSMTP(SMTP):
    pass


def wrap(name):
    orig = getattr(SMTP, "smtp_" + name)

    async def f(self, arg):
        if name == "AUTH":
            log("AUTH " + (arg or "").split(" ")[0].upper())
        else:
            log(name)
        return await orig(self, arg)

    setattr(LoggingSMTP, "smtp_" + name, f)


for _n in ("EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT", "RSET", "NOOP"):
    wrap(_n)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login.decode() == args.user and auth_data.password.decode() == args.password
    log("AUTHRESULT %s %s" % (mechanism, "ok" if ok else "bad"))
    return AuthResult(success=ok, handled=False)


class MyController(Controller):
    def factory(self):
        kw = dict(hostname="mail.test", ident="test server")
        if args.tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.tls[0], args.tls[1])
            kw["tls_context"] = ctx
        if args.ntlm:
            kw["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]
        if args.user:
            kw["authenticator"] = authenticator
            kw["auth_required"] = True
            kw["auth_require_tls"] = bool(args.tls)
        return LoggingSMTP(self.handler, **kw)


def front(listen, backend_port):
    """Serves connections in front of aiosmtpd, misbehaving as asked."""
    while True:
        client, _ = listen.accept()
        threading.Thread(target=serve_front, args=(client, backend_port), daemon=True).start()


def serve_front(client, backend_port):
    if args.front == "greet421":
        client.sendall(b"421 4.7.0 Too many connections, try later\r\n")
        try:
            client.recv(1024)
        except OSError:
            pass
        client.close()
        return
    if args.front == "silent":
        try:
            client.recv(1024)
        except OSError:
            pass
        return
    backend = socket.create_connection(("127.0.0.1", backend_port))
    state = {"in_data": False, "data_bytes": 0}

    def down():  # server to client
        try:
            while True:
                data = backend.recv(4096)
                if not data:
                    break
                if args.front == "slow":
                    for i in range(len(data)):
                        client.sendall(data[i:i + 1])
                else:
                    client.sendall(data)
        except OSError:
            pass
        try:
            client.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    t = threading.Thread(target=down, daemon=True)
    t.start()
    try:
        while True:
            data = client.recv(4096)
            if not data:
                break
            if args.front == "cutdata":
                if state["in_data"]:
                    state["data_bytes"] += len(data)
                    if state["data_bytes"] > 2000:
                        log("CUT")
                        client.shutdown(socket.SHUT_RDWR)
                        client.close()
                        backend.close()
                        return
                if b"DATA\r\n" in data.upper():
                    state["in_data"] = True
            backend.sendall(data)
    except OSError:
        pass
    try:
        backend.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    t.join(5)
    client.close()
    backend.close()


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--tls", nargs=2)
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--front")
    p.add_argument("--refuse")
    p.add_argument("--ntlm", action="store_true")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    os.makedirs(args.spool, exist_ok=True)
    # aiosmtpd on a free port; the front (when asked) on the port the tests use.
    backend_port = args.port if not args.front else 0
    if backend_port == 0:
        s = socket.socket()
        s.bind((args.host, 0))
        backend_port = s.getsockname()[1]
        s.close()
    controller = MyController(Handler(), hostname=args.host, port=backend_port)
    controller.start()
    port = backend_port
    if args.front:
        listen = socket.socket()
        listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listen.bind((args.host, args.port))
        listen.listen(16)
        port = listen.getsockname()[1]
        threading.Thread(target=front, args=(listen, backend_port), daemon=True).start()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    threading.Event().wait()


main()
