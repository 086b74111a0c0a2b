#!/usr/bin/env python3
"""Prints the texts of a program window's page, one a line, as the accessibility tree shows them:

    window_text.py PID TITLE [--contains TEXT] [--timeout SECONDS]

With --contains it reads the page again until one of its texts contains TEXT, and exits with 1
when none does within the time. The program must run without NO_AT_BRIDGE.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_access as pa  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("pid", type=int)
parser.add_argument("title")
parser.add_argument("--contains")
parser.add_argument("--timeout", type=float, default=10.0)
args = parser.parse_args()

deadline = time.monotonic() + args.timeout
doc = pa.window_document(args.title, args.timeout, pid=args.pid)
found = pa.texts(doc) if doc else []
while args.contains is not None and not any(args.contains in t for t in found) and time.monotonic() < deadline:
    time.sleep(0.1)
    found = pa.texts(doc)
print("\n".join(found))
sys.exit(0 if args.contains is None or any(args.contains in t for t in found) else 1)
