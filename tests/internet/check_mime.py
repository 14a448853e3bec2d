#!/usr/bin/python3
"""Checks a mail as the mail engine composed it, with Python's email package.

usage: check_mime.py MESSAGE LAYOUT ATTACHMENT [EXPECTED_TEXT]
  MESSAGE      the message as it went after DATA (dot-stuffing already undone)
  LAYOUT       text | html | html-pictures
  ATTACHMENT   the file that must come back byte-identical from the attachment part
  EXPECTED_TEXT  for text: the message lines the flowed text must join back into
Prints one line per finding; exits 1 on the first failed check.
"""
import email
import email.policy
import re
import sys


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def main():
    path, layout, attachment = sys.argv[1:4]
    expected = sys.argv[4] if len(sys.argv) > 4 else None
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    if msg.defects:
        fail("defects %r" % msg.defects)
    for name in ("Message-Id", "Date", "To", "From", "Subject", "MIME-Version"):
        if msg[name] is None:
            fail("no %s header" % name)
    allowed = {"message-id", "date", "to", "from", "subject", "mime-version", "content-type"}
    extra = [k for k in msg.keys() if k.lower() not in allowed]
    if extra:
        fail("unexpected headers %r" % extra)
    if msg.get_content_type() != "multipart/mixed":
        fail("top is %s" % msg.get_content_type())
    parts = msg.get_payload()
    if len(parts) != 2:
        fail("mixed has %d parts" % len(parts))
    body, att = parts
    if layout == "text":
        if body.get_content_type() != "text/plain":
            fail("body is %s" % body.get_content_type())
        if body.get_param("format") != "flowed":
            fail("not format=flowed")
        text = body.get_payload(decode=True).decode("ascii", "replace")
        lines = text.split("\r\n")
        for line in lines:
            word = line.strip()
            if len(line) > 78 and not re.match(r"^ ?(https?://|www\.)\S+ ?$", line, re.I):
                fail("flowed line of %d characters: %r" % (len(line), line))
        # Undo the flowing (RFC 3676, DelSp=no): a line ending in a blank goes on.
        joined, cur = [], ""
        for line in lines:
            if line.startswith(" "):
                line = line[1:]
            cur += line
            if not line.endswith(" "):
                joined.append(cur)
                cur = ""
        if cur:
            joined.append(cur)
        while joined and joined[-1] == "":
            joined.pop()
        if expected is not None:
            want = open(expected, "rb").read().decode("utf-8").split("\n")
            while want and want[-1] == "":
                want.pop()
            want = [w.rstrip(" \r") for w in want]
            if joined != want:
                for i, (a, b) in enumerate(zip(joined, want)):
                    if a != b:
                        fail("line %d: %r != %r" % (i, a, b))
                fail("%d lines, expected %d" % (len(joined), len(want)))
        print("text lines %d" % len(lines))
    else:
        cids = {}
        if layout == "html-pictures":
            if body.get_content_type() != "multipart/related":
                fail("body is %s" % body.get_content_type())
            rel = body.get_payload()
            alt = rel[0]
            for pic in rel[1:]:
                cid = pic["Content-ID"].strip("<>")
                cids[cid] = pic.get_payload(decode=True)
                if pic.get_content_maintype() != "image":
                    fail("related part %s" % pic.get_content_type())
            print("pictures %d" % len(cids))
        else:
            alt = body
        if alt.get_content_type() != "multipart/alternative":
            fail("alternative is %s" % alt.get_content_type())
        html = alt.get_payload()[0]
        if html.get_content_type() != "text/html":
            fail("html is %s" % html.get_content_type())
        text = html.get_payload(decode=True).decode("ascii", "replace")
        used = re.findall(r'cid:([^"]+)"', text)
        for cid in used:
            if cid not in cids:
                fail("cid %s has no part" % cid)
        if set(used) != set(cids):
            fail("parts without a reference: %r" % (set(cids) - set(used)))
        print("cids %s" % " ".join(sorted(used)))
    if att.get_content_disposition() != "attachment":
        fail("attachment disposition %r" % att.get_content_disposition())
    data = att.get_payload(decode=True)
    if data != open(attachment, "rb").read():
        fail("attachment differs (%d bytes)" % len(data))
    for line in att.get_payload().split("\n"):
        if len(line.rstrip("\r")) > 76:
            fail("base64 line of %d" % len(line))
    print("attachment %d bytes %s" % (len(data), att.get_filename()))
    print("subject %s" % msg["Subject"])
    print("to %s" % msg["To"])
    print("OK")


main()
