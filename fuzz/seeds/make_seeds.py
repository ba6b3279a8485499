#!/usr/bin/env python3
"""Writes the small starting corpora of the fuzz programs into this folder
(one sub-folder per program). Run again after changing a seed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Header blocks as servers send them.
write("header_block", "plain", b"From: a@x.org\r\nSubject: Hello\r\nDate: Sat, 4 Jan 2003 10:00:00 +0100\r\n\r\nBody\r\n")
write("header_block", "folded", b"Subject: one\r\n two\r\n\tthree\r\nFrom: \"B\" <b@x.org>\r\n\r\n")
write("header_block", "encoded", b"From: =?UTF-8?B?w6lsw6g=?= <e@x.org>\r\nSubject: =?iso-8859-1?Q?caf=E9_?= =?iso-8859-1?Q?noir?=\r\n\r\n")
write("header_block", "ansi", b"Subject: \xe9t\xe9\r\nfrom: x\r\nDATE: y\r\n\r\n")

# Date header values.
for i, value in enumerate([
        b"Mon, 4 Jan 2003 14:15:00 -0500", b"4 Jan 2003 14:15 +0000 (UTC)",
        b"Sun, 30 Mar 2025 01:59:59 +0000", b"04 Jan 03 10:00:00 GMT",
        b"Wed, 4 Jan 2003 1415 EST", b"4 July 1999 101500 A", b"31 Dec 9999 23:59:59 -9959"]):
    write("mail_date", "date%d" % i, value)

# Reply streams; the control values libFuzzer's data provider takes from the
# end: kinds (bit n: reply n is multi-line), largest arrival, cut seed, and
# whether the stream is also sent endlessly (low four bits all set).
def reader_seed(name, stream, kinds, largest=7, endless=False):
    tail = (struct.pack("<BQ", 0xFF if endless else 0, 0x9E3779B97F4A7C15)
            + (largest - 1).to_bytes(3, "little") + struct.pack("<I", kinds))
    write("session_reader", name, stream + tail)


reader_seed("logon", b"+OK ready <1.2@x>\r\n+OK\r\n+OK\r\n+OK 2 320\r\n", 0)
reader_seed("top", b"+OK 2 320\r\n+OK\r\nFrom: a\r\nSubject: s\r\n\r\nbody\r\n..dot\r\n.\r\n+OK bye\r\n", 0b010)
reader_seed("err", b"-ERR no\r\n-ERR no such message\r\n+OK\r\n", 0b011)
# Runs: 0xff, scale, count, byte is the byte (count + 1) << shift times,
# shift the smaller half of scale: 128 KiB and the whole 1.5 MiB here.
reader_seed("long", b"+OK\r\nX: \xff\x99\xffa\r\n\r\n.\r\n", 0b1, largest=4096)
reader_seed("huge", b"+OK\r\nX: \xff\xdd\xffa\r\n\r\n.\r\n", 0b1, largest=65536)
reader_seed("line", b"+OK \xff\x99\xff-\r\n+OK\r\n", 0)
reader_seed("garbage", b"+OK\r\n* junk\r\n", 0, endless=True)

# IMAP response streams; the control values taken from the end: largest
# arrival, cut seed, and whether the stream is also sent endlessly.
def imap_seed(name, stream, largest=7, endless=False):
    tail = (struct.pack("<BQ", 0xFF if endless else 0, 0x9E3779B97F4A7C15)
            + (largest - 1).to_bytes(3, "little"))
    write("imap_reader", name, stream + tail)


header = b"From: a@x.org\r\nSubject: {2}\r\n)\r\n\r\n"
imap_seed("check", b"* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] ready\r\n"
          b"A1 OK [CAPABILITY IMAP4rev1] Logged in\r\n* FLAGS (\\Seen \\Deleted)\r\n"
          b"* 2 EXISTS\r\n* OK [UIDVALIDITY 1700000000] UIDs valid\r\nA2 OK [READ-ONLY] done\r\n"
          b"* 1 FETCH (UID 1 RFC822.SIZE 42 FLAGS (\\Seen) BODY[HEADER] {%d}\r\n%s)\r\n"
          % (len(header), header) + b"A3 OK Fetch completed\r\n* BYE\r\nA4 OK\r\n")
imap_seed("data", b"* LIST (\\HasNoChildren) \"/\" \"a \\\"b\\\"\"\r\n* SEARCH 1 2 3\r\n"
          b"* ESEARCH (TAG \"A1\") UID ALL 1:3\r\n* ID NIL\r\n+ YWJj\r\n+\r\n"
          b"* 1 FETCH (BODY[HEADER.FIELDS (FROM)] {0}\r\n BODY[]<0> {3+}\r\nabc"
          b" BINARY[1] ~{1}\r\n\x00)\r\n", largest=3)
imap_seed("malformed", b"* OK fine\r\n* 1 FETCH ((UID 1)\r\n", largest=2)
# Runs: 0xff, scale, count, byte (see session_reader): a literal of 1 MiB,
# a line of 64 KiB, and four literals of 1 MiB that with their lines pass the
# response limit.
mib = b"\xff\xcc\xffa"
imap_seed("huge_literal", b"* 1 FETCH (BODY[] {1048576}\r\n" + mib + b")\r\n", largest=65536)
imap_seed("announced", b"* 1 FETCH (BODY[] {2147483648}\r\nabc)\r\n")
imap_seed("long_line", b"* OK \xff\x88\xffx\r\nA1 OK\r\n", largest=4096)
imap_seed("response_limit", b"* 1 FETCH (" + b"B {1048576}\r\n" + mib + b" " +
          b"B {1048576}\r\n" + mib + b" " + b"B {1048576}\r\n" + mib + b" " +
          b"B {1048576}\r\n" + mib + b")\r\n", largest=65536)
imap_seed("flood", b"* OK\r\n* 1 EXISTS\r\n", endless=True)

# Settings records: the template and one with every field set.
template = bytearray(614)
struct.pack_into("<q", template, 16, 180000 * 10000)
for i, w in enumerate([1440, 1440, 2000, 3300]):
    struct.pack_into("<f", template, 24 + 4 * i, w)
for i in range(3):
    struct.pack_into("<f", template, 40 + 4 * i, 1440)
struct.pack_into("<i", template, 52, 30)
template[64:112] = b" " * 48
template[116:372] = b" " * 256
template[390:518] = b"MS Sans Serif".ljust(128)
struct.pack_into("<f", template, 520, 8)
struct.pack_into("<i", template, 524, 1)
struct.pack_into("<ff", template, 530, 2200, 1440)
struct.pack_into("<f", template, 538, 1440)
template[544:608] = b" " * 64
write("settings_record", "template", bytes(template) + b"\x07\x00\x80\x07\x00")
odd = bytearray(template)
struct.pack_into("<ffff", odd, 0, -1.0, float("nan"), float("inf"), 5265)
struct.pack_into("<q", odd, 16, 2**62)
struct.pack_into("<i", odd, 52, 0)
struct.pack_into("<f", odd, 520, 40)
struct.pack_into("<i", odd, 524, -3)
write("settings_record", "odd", bytes(odd) + b"\x03")

# Users files: one whole record, one and a half, a cut record.
record = (b"Home".ljust(64) + b"bob".ljust(64) + b"x" * 64 + b"pop.x.org".ljust(256)
          + struct.pack("<ih", 110, 1))
write("account_record", "one", record)
write("account_record", "one_and_half", record + record[:227])
write("account_record", "cut", record[:300])

# Header cache fields after the magic and version (the program adds the
# checksum when the first byte is not 0): two mailboxes, one empty.
def field(data):
    return struct.pack("<I", len(data)) + data


cache = (struct.pack("<I", 2)
         + field(b"pop.x.org") + struct.pack("<i", 995) + field(b"bob") + struct.pack("<I", 2)
         + field(b"1") + field(b"From: a@x.org\r\nSubject: Hi\r\n\r\n")
         + field(b"2") + field(b"Subject: \xe9t\xe9\r\n\r\n")
         + field(b"m\xc3\xbcnchen") + struct.pack("<i", 110) + field(b"") + struct.pack("<I", 0))
write("header_cache_file", "two_mailboxes", b"\x01" + cache)
write("header_cache_file", "empty", b"\x01" + struct.pack("<I", 0))

# Sign-in files as the program writes them: a password from a command, and
# an OAuth2 account with its tokens.
import json


def sign_in_entry(server, port, user, method, origin, command=(), tokens=None):
    entry = {"server": server, "port": port, "user": user, "method": method,
             "secretFrom": origin, "command": list(command),
             "oauth": {"provider": "", "clientId": "", "authorizationUrl": "",
                       "tokenUrl": "", "scope": ""}}
    if tokens is not None:
        entry["tokens"] = tokens
    return entry


def sign_in_file(entries):
    return json.dumps({"format": "quorvamel-sign-in", "version": 1, "accounts": entries},
                      indent=4).encode()


command_entry = sign_in_entry("pop.x.org", 995, "bob", "password", "command",
                              ["/usr/bin/pass", "show", "mail/bob"])
oauth_entry = sign_in_entry("pop.gmail.com", 995, "ann@gmail.com", "oauth2", "secret-store",
                            tokens={"refreshToken": "1//r", "accessToken": "ya29.a",
                                    "accessExpiry": "2026-03-01T10:00:00.000Z"})
oauth_entry["oauth"] = {"provider": "Google", "clientId": "id.apps",
                        "authorizationUrl": "https://accounts.google.com/o/oauth2/auth",
                        "tokenUrl": "https://oauth2.googleapis.com/token",
                        "scope": "https://mail.google.com/"}
write("sign_in_file", "command", sign_in_file([command_entry]))
write("sign_in_file", "two", sign_in_file([command_entry, oauth_entry]))
write("sign_in_file", "empty", sign_in_file([]))

# Token endpoint answers: tokens, a refusal, a token of another type.
write("token_answer", "tokens", b'{"access_token":"ya29.a","refresh_token":"1//r",'
      b'"expires_in":3599,"token_type":"Bearer","scope":"https://mail.google.com/"}')
write("token_answer", "refused", b'{"error":"invalid_grant","error_description":"Bad Request"}')
write("token_answer", "mac", b'{"access_token":"abc","token_type":"mac","expires_in":"60"}')

# SCRAM server messages: a flags byte (1: the reference server's first
# message and "%v" its signature; 2: not base64) and the two messages; the
# data provider takes the flags from the end and reads the first message up
# to a backslash and the character after it.
def scram_seed(name, first, final, flags=0):
    write("scram_server", name,
          first.replace(b"\\", b"\\\\") + b"\\|" + final + bytes([flags]))


scram_seed("first", b"r=%nsrv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", b"v=AAAA")
scram_seed("verified", b"", b"v=%v", flags=1)
scram_seed("error", b"r=%nsrv,s=c2FsdA==,i=1", b"e=invalid-proof")
scram_seed("many_rounds", b"r=%nsrv,s=c2FsdA==,i=4000000000", b"")

# Trusted certificates files.
digest = bytes(range(32)).hex().encode()
write("trusted_certificates", "two", b"# Quorvamel trusted certificates 1\n"
      b"pop.x.org 995 " + digest + b"\nm%C3%BCnchen.de 110 " + digest.upper() + b"\n")
write("trusted_certificates", "empty", b"# Quorvamel trusted certificates 1\n")

# Password command output: exit-code choice byte (taken from the end: 0
# exits 0, 128.. a small failure), standard error up to a backslash and the
# character after it, then standard output.
def secret_seed(name, output, error, code_choice):
    write("secret_command_output", name, error + b"\\|" + output + bytes([code_choice]))


secret_seed("secret", b"hunter2\nsecond line\n", b"", 0)
secret_seed("crlf", b"p\xc3\xa4ss\r\n", b"", 0)
secret_seed("failed", b"pw\n", b"error: no such entry\n", 129)
secret_seed("nothing", b"", b"", 0)
