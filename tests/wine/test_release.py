#!/usr/bin/env python3
"""Checks that dist/ holds release binaries: Quorvel.exe, Vantrel.dll and
QuorvelProbe.exe carry no debug information and no symbol table,
Quorvel.exe fits in 38 KiB, and each names its symbol file, which lies
beside the build (build/windows/symbols) with the debug information.
Needs no Wine.

    test_release.py --dist DIST --helpers HELPERS
"""
import argparse
import os
import struct
import sys

SHIPPED = ["Quorvel.exe", "Vantrel.dll", "QuorvelProbe.exe"]
# 28 KiB until the event log came: its message table and its reporting
# code take 3 KiB more (31,773 bytes as built with the one-read checks).
# The checks' report to the probe adds 1,024 bytes (32,797
# bytes): 33 KiB.  The event log's queue with its one worker, the records
# of a repair's start and end, Windows' texts of error codes and the
# start record's SHA-256 add 3,584 bytes (36,381 bytes).  The read that
# holds the file and checks it is the same file adds 1,024 bytes, the
# checks' observer with the view's hook for a listed source and the one
# retry step 512 more (37,917 bytes): 38 KiB.
QUORVEL_LIMIT = 38 * 1024


def sections(path):
    """(name, raw data) of every section, and the COFF symbol count."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("%s is not a PE file" % path)
    count, _, symbols_at, symbols = struct.unpack_from("<HIII", data, pe + 6)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    strings = symbols_at + symbols * 18
    result = []
    for i in range(count):
        raw_name, = struct.unpack_from("8s", data, table + i * 40)
        size, offset = struct.unpack_from("<II", data, table + i * 40 + 16)
        name = raw_name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/"):  # a long name, kept in the string table
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("ascii", "replace")
        result.append((name, data[offset:offset + size]))
    return result, symbols


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--helpers", required=True)
    args = parser.parse_args()
    symbols_dir = os.path.join(os.path.dirname(os.path.abspath(args.helpers)), "symbols")
    failed = 0

    def check(condition, what, detail=""):
        nonlocal failed
        print("%s %s %s" % ("ok  " if condition else "FAIL", what, "" if condition else detail))
        failed += 0 if condition else 1
        return condition

    for name in SHIPPED:
        path = os.path.join(args.dist, name)
        found, symbol_count = sections(path)
        names = [section for section, _ in found]
        debug = [section for section in names if section.startswith(".debug") or section.startswith(".zdebug")]
        check(not debug, "%s carries no debug information" % name, debug)
        check(symbol_count == 0, "%s has no symbol table" % name, "(%d symbols)" % symbol_count)
        links = [raw for section, raw in found if section == ".gnu_debuglink"]
        linked = links[0].split(b"\0", 1)[0].decode() if links else None
        check(linked == name + ".debug", "%s names its symbol file" % name, linked)
        kept = os.path.join(symbols_dir, name + ".debug")
        if check(os.path.exists(kept), "%s.debug is kept beside the build" % name, kept):
            kept_names = [section for section, _ in sections(kept)[0]]
            check(".debug_info" in kept_names, "%s.debug holds the debug information" % name, kept_names)
    size = os.path.getsize(os.path.join(args.dist, "Quorvel.exe"))
    check(size <= QUORVEL_LIMIT, "Quorvel.exe is %d bytes, at most %d" % (size, QUORVEL_LIMIT))
    stray = [f for f in os.listdir(args.dist) if f.endswith(".debug")]
    check(not stray, "no symbol file in dist/", stray)
    print("release binaries: %d failed" % failed)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
