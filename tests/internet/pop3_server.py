#!/usr/bin/python3
"""A small POP3 server for the mail engine's tests (loopback or a test network).

usage: pop3_server.py --port-file F --spool DIR [--host H] [--tls CERT KEY] [--front MODE]
With --tls the server offers STLS in its CAPA answer and starts TLS when asked.
Every command goes to DIR/commands.log as "<VERB> tls" or "<VERB> clear" (the
argument of USER and PASS is never written). --front closed: the server hangs up
before its greeting. Writes the listening port to F once ready. Runs until killed.
"""
import argparse
import os
import socket
import ssl
import threading

args = None
lock = threading.Lock()


def log(line):
    with lock:
        with open(os.path.join(args.spool, "commands.log"), "a") as f:
            f.write(line + "\n")


def serve(conn):
    if args.front == "closed":
        conn.close()
        return
    tls = False
    stream = conn
    buf = b""

    def send(text):
        stream.sendall(text.encode() + b"\r\n")

    send("+OK test POP3 ready")
    try:
        while True:
            while b"\r\n" not in buf:
                data = stream.recv(4096)
                if not data:
                    return
                buf += data
            line, buf = buf.split(b"\r\n", 1)
            verb = line.split(b" ", 1)[0].decode("ascii", "replace").upper()
            log("%s %s" % (verb, "tls" if tls else "clear"))
            if verb == "CAPA":
                send("+OK Capability list follows")
                send("USER")
                if args.tls:
                    send("STLS")
                send(".")
            elif verb == "STLS" and args.tls and not tls:
                send("+OK Begin TLS negotiation")
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(args.tls[0], args.tls[1])
                stream = ctx.wrap_socket(conn, server_side=True)
                tls = True
                buf = b""
            elif verb in ("USER", "PASS"):
                send("+OK")
            elif verb == "STAT":
                send("+OK 0 0")
            elif verb == "QUIT":
                send("+OK bye")
                return
            else:
                send("-ERR unknown command")
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            stream.close()
        except OSError:
            pass


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--tls", nargs=2)
    p.add_argument("--front")
    args = p.parse_args()
    os.makedirs(args.spool, exist_ok=True)
    listen = socket.socket()
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.bind((args.host, 0))
    listen.listen(16)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(listen.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    while True:
        conn, _ = listen.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
