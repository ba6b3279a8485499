#!/usr/bin/env python3
"""The sequential yardstick over several accounts: poplib_baseline's check
of each mailbox in turn, one connection after the other, as a simple
client or script does. Prints the number of messages of all of them.

usage: poplib_accounts.py HOST PORT PASSWORD USER...
"""
import os
import sys

# The source tree gets no __pycache__ folder from the import.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import poplib_baseline  # noqa: E402


def main():
    host, port, password, users = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    print(sum(len(poplib_baseline.check(host, port, user, password)) for user in users))


if __name__ == "__main__":
    main()
