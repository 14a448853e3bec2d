#!/usr/bin/python3
"""A DNS server that answers with broken datagrams, made byte by byte, for the DNS client tests.

usage: dns_server.py --port-file F --mode MODE [--host 127.0.0.1]
Every query is answered as MODE says (see ANSWERS); the query's id, name and type are
logged to F.log. Runs until killed.
"""
import argparse
import os
import socket
import struct


def name(n):
    out = b""
    for label in n.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def header(qid, flags=0x8180, qd=1, an=1, ns=0, ar=0):
    return struct.pack(">HHHHHH", qid, flags, qd, an, ns, ar)


def question(q):
    return q  # the question bytes as asked


def mx_rr(owner_ptr, pref, target):
    rdata = struct.pack(">H", pref) + target
    return owner_ptr + struct.pack(">HHIH", 15, 1, 60, len(rdata)) + rdata


def a_rr(owner, addr):
    return owner + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton(addr)


def answer(mode, qid, q, qname, qtype):
    ptr_q = b"\xc0\x0c"  # the question's name
    if mode == "good" or mode == "badthengood":
        if qtype == 15:
            body = mx_rr(ptr_q, 10, name("mx1." + qname))
            return header(qid, an=1, ar=1) + q + body + a_rr(name("mx1." + qname), "127.0.0.2")
        return header(qid) + q + a_rr(ptr_q, "127.0.0.2")
    if mode == "noadditional":
        if qtype == 15:
            return header(qid, an=1) + q + mx_rr(ptr_q, 10, name("mx1." + qname))
        return header(qid) + q + a_rr(ptr_q, "127.0.0.2")
    if mode == "loop":
        # The exchange name points at itself (a pointer to its own offset is not backwards,
        # so point at a label that points back to it: 2 pointers forming a cycle).
        base = len(header(qid)) + len(q)
        # rr: owner(2) type..rdlen(10) pref(2) then name at base+14
        target = base + 14
        nm = b"\x01a" + struct.pack(">H", 0xC000 | target)  # "a" then a pointer to itself
        rdata = struct.pack(">H", 10) + nm
        return header(qid) + q + ptr_q + struct.pack(">HHIH", 15, 1, 60, len(rdata)) + rdata
    if mode == "forward":
        base = len(header(qid)) + len(q)
        target = base + 14 + 2 + 4  # points past itself to the labels after it
        rdata = struct.pack(">H", 10) + struct.pack(">H", 0xC000 | target) + b"\0\0" + name("mx1.x.test")
        return header(qid) + q + ptr_q + struct.pack(">HHIH", 15, 1, 60, len(rdata)) + rdata
    if mode == "truncated":
        full = header(qid) + q + mx_rr(ptr_q, 10, name("mx1." + qname))
        return full[:len(full) - 5]
    if mode == "tcbit":
        return header(qid, flags=0x8380) + q + mx_rr(ptr_q, 10, name("mx1." + qname))
    if mode == "wrongid":
        return header((qid + 1) & 0xFFFF) + q + mx_rr(ptr_q, 10, name("mx1." + qname))
    if mode == "wrongquestion":
        other = name("other.test") + struct.pack(">HH", qtype, 1)
        return header(qid) + other + mx_rr(b"\xc0\x0c", 10, name("mx1.other.test"))
    if mode == "longname":
        long = ".".join(["a" * 60] * 5) + "." + qname  # over 253 characters
        return header(qid) + q + mx_rr(ptr_q, 10, name(long))
    if mode == "longlabel":
        return header(qid) + q + mx_rr(ptr_q, 10, bytes([64]) + b"b" * 64 + name(qname))
    if mode == "nxdomain":
        return header(qid, flags=0x8183, an=0) + q
    raise SystemExit("unknown mode " + mode)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--other", default="127.0.0.9")
    args = p.parse_args()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.host, 0))
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind((args.other, 0))
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(s.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    served = 0
    while True:
        data, peer = s.recvfrom(1500)
        qid = struct.unpack(">H", data[:2])[0]
        # The question: from offset 12 to the end of the name, then type and class.
        i = 12
        labels = []
        while data[i]:
            labels.append(data[i + 1:i + 1 + data[i]].decode())
            i += 1 + data[i]
        qtype = struct.unpack(">H", data[i + 1:i + 3])[0]
        q = data[12:i + 5]
        qname = ".".join(labels)
        with open(args.port_file + ".log", "a") as f:
            f.write("%d %s %d\n" % (qid, qname, qtype))
        mode = args.mode
        if mode == "badthengood":
            s.sendto(answer("wrongid", qid, q, qname, qtype), peer)
            s.sendto(answer("loop", qid, q, qname, qtype), peer)
        if mode == "otheraddr":
            other.sendto(answer("good", qid, q, qname, qtype), peer)
            continue
        s.sendto(answer(mode, qid, q, qname, qtype), peer)
        served += 1


main()
