// A stand-in for the cover page editor, as a script the tests install in its place: edit
// mode marks the record saved; print mode prints one page (a framed box of 1,100 lines)
// into the fax printer's port file, written whole and renamed into place as the printer's
// backend delivers it, headed by the render's token (the record's capture target) as our
// filter writes it for a render's job. Each call is logged in data/editor-calls.txt, and whom a printed page
// is for in data/editor-merges.txt.
#pragma once

namespace tarvix {

inline const char* const kStandInEditor = R"(#!/usr/bin/env python3
# A stand-in for the cover page editor: edit mode marks the record saved; print mode
# prints one page (a framed box) to the fax printer's port file.
import os, struct, sys
record = os.path.join(os.getcwd(), "data", "DaskinStruc.tmp")
rec = bytearray(open(record, "rb").read())
mode = struct.unpack_from("<i", rec, 12)[0]
path = rec[17:17 + 261].split(b"\0")[0].decode()
with open(os.path.join(os.getcwd(), "data", "editor-calls.txt"), "a") as log:
    log.write("%d %s %s\n" % (mode, sys.argv[1], path))
if mode == 0:
    struct.pack_into("<i", rec, 8, 1)
    with open(record + ".new", "wb") as f:
        f.write(rec)
    os.replace(record + ".new", record)
else:
    # Whom the page is printed for: the whole name of the merge values, "-" without them.
    merge = os.path.join(os.getcwd(), "data", "DaskinMerge.tmp")
    whole = "-"
    if os.path.exists(merge):
        for line in open(merge, encoding="utf-8"):
            if line.startswith("WN="):
                whole = line[3:].rstrip("\n")
    with open(os.path.join(os.getcwd(), "data", "editor-merges.txt"), "a") as log:
        log.write(whole + "\n")
    token = struct.unpack_from("<I", rec, 0)[0]
    out = bytearray(b"\x1bT" + ("%08X" % token).encode() if token else b"")
    out += b"\x1b<"
    for y in range(1100):
        if y < 80 or y >= 1020:
            row = b"\xff" * 216
        else:
            row = b"\xff" * 8 + bytes(200) + b"\xff" * 8
        out += b"\x1bZ" + struct.pack("<H", 216) + row
    out += b"\x1b>\x1b."
    port = os.path.join(os.getcwd(), "qlfax", "fax")
    with open(port + ".part", "wb") as f:
        f.write(out)
    os.replace(port + ".part", port)
)";

}  // namespace tarvix
