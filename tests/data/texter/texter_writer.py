#!/usr/bin/env python3
# A stand-in for a trading terminal's script, driven line by line from
# standard input; it answers "ok" once each command is done.
#   a HEX   open the file for appending, write the bytes, close it
#   o       open the file for appending and keep it open
#   h HEX   write the bytes to the file kept open
#   c       close the file kept open
#   r       delete the file and create it empty
import os
import sys

path = sys.argv[1]
held = None
for line in sys.stdin:
    cmd, _, arg = line.strip().partition(" ")
    data = bytes.fromhex(arg) if arg else b""
    if cmd == "a":
        with open(path, "ab") as f:
            f.write(data)
    elif cmd == "o":
        held = open(path, "ab", buffering=0)
    elif cmd == "h":
        held.write(data)
    elif cmd == "c":
        held.close()
        held = None
    elif cmd == "r":
        if os.path.exists(path):
            os.remove(path)
        open(path, "wb").close()
    sys.stdout.write("ok\n")
    sys.stdout.flush()
