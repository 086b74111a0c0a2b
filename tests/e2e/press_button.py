#!/usr/bin/env python3
"""Presses a button of a program window's page through the accessibility tree:

    press_button.py PID TITLE NAME [--timeout SECONDS]

It waits for a push button whose name contains NAME, presses it, and exits with 1 when none
shows within the time. The program must run without NO_AT_BRIDGE.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_access as pa  # noqa: E402
import pyatspi  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("pid", type=int)
parser.add_argument("title")
parser.add_argument("name")
parser.add_argument("--timeout", type=float, default=10.0)
args = parser.parse_args()

doc = pa.window_document(args.title, args.timeout, pid=args.pid)
button = doc and pa.poll(
    lambda: pa.first(doc, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and args.name in n.name), args.timeout)
if not button:
    sys.exit(1)
pa.press(button)
