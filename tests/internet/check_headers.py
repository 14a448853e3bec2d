#!/usr/bin/python3
"""Checks the headers and the text of a mail with non-ASCII names and subject, with
Python's email package.

usage: check_headers.py MESSAGE EXPECTED.json
EXPECTED.json: {"subject": ..., "to_name": ..., "to_addr": ..., "from_name": ...,
                "from_addr": ..., "charset": ..., "body_lines": [...]}
Prints one line per finding; exits 1 on the first failed check.
"""
import email
import email.policy
import json
import sys


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def main():
    raw = open(sys.argv[1], "rb").read()
    want = json.load(open(sys.argv[2], encoding="utf-8"))
    # Only CR LF ends a line on the wire.
    for i, b in enumerate(raw):
        if b == 0x0A and (i == 0 or raw[i - 1] != 0x0D):
            fail("bare LF at byte %d" % i)
        if b == 0x0D and (i + 1 >= len(raw) or raw[i + 1] != 0x0A):
            fail("bare CR at byte %d" % i)
    head = raw.split(b"\r\n\r\n", 1)[0]
    for i, b in enumerate(head):
        if b > 127:
            fail("8-bit byte in the header at %d" % i)
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    if msg.defects:
        fail("defects %r" % msg.defects)
    for name in ("Subject", "To", "From"):
        if msg[name].defects:
            fail("%s defects %r" % (name, msg[name].defects))
    if str(msg["Subject"]) != want["subject"]:
        fail("subject %r" % str(msg["Subject"]))
    to = msg["To"].addresses
    if len(to) != 1 or to[0].display_name != want["to_name"] or to[0].addr_spec != want["to_addr"]:
        fail("to %r" % (to,))
    frm = msg["From"].addresses
    if len(frm) != 1 or frm[0].display_name != want["from_name"] or frm[0].addr_spec != want["from_addr"]:
        fail("from %r" % (frm,))
    body = msg.get_payload()[0]
    if body.get_content_charset() != want["charset"]:
        fail("charset %r" % body.get_content_charset())
    text = body.get_content()
    if "\ufffd" in text:
        fail("the text does not decode as UTF-8 (a character cut?): %r" % text)
    # Undo the flowing (RFC 3676): a line ending in a blank goes on.
    joined, cur = [], ""
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if line.startswith(" "):
            line = line[1:]
        cur += line
        if not line.endswith(" "):
            joined.append(cur)
            cur = ""
    for line in want["body_lines"]:
        if line not in joined:
            fail("body line %r not in %r" % (line, joined))
    print("subject " + str(msg["Subject"]))
    print("ok")


main()
