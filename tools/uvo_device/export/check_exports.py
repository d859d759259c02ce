#!/usr/bin/python3
"""Reads uvo-device export's files back with independent parsers and compares
them with what a test expects.

  check_exports.py vcf FILE EXPECTED.json    vCards, read by vobject
  check_exports.py mbox FILE EXPECTED.json   an mbox (mboxrd), read by mailbox and email

EXPECTED.json lists the items in file order, each a dict of the fields to check
(see card_fields and message_fields). Prints every difference and exits 1 when
there is one, 0 when all match.
"""
import email
import email.policy
import hashlib
import json
import mailbox
import re
import sys

import vobject


def physical_lines(data):
    """Every line of the file: at most 75 octets, valid UTF-8, ending in CR LF."""
    problems = []
    lines = data.split(b"\r\n")
    if lines[-1] != b"":
        problems.append("the file does not end in CR LF")
    for number, line in enumerate(lines[:-1], 1):
        if len(line) > 75:
            problems.append(f"line {number} has {len(line)} octets")
        if b"\n" in line or b"\r" in line:
            problems.append(f"line {number} holds a bare line break")
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            problems.append(f"line {number} is no valid UTF-8")
    return problems


def unescape(text):
    """A text value as vCard escapes it, for properties vobject leaves as they are."""
    return re.sub(r"\\([\\,;nN])", lambda m: "\n" if m.group(1) in "nN" else m.group(1), text)


def card_fields(card):
    fields = {"fn": card.fn.value}
    if "n" in card.contents:
        n = card.n.value
        fields["n"] = [n.family, n.given, n.additional, n.prefix, n.suffix]
    if "org" in card.contents:
        fields["org"] = card.org.value
    for name in ("title", "email", "note", "bday", "uid"):
        if name in card.contents:
            fields[name] = card.contents[name][0].value
    if "categories" in card.contents:
        fields["categories"] = card.categories.value
    fields["tel"] = [[",".join(t.params.get("TYPE", [])), t.value] for t in card.contents.get("tel", [])]
    fields["x"] = {
        line.name: unescape(line.value) for name, lines in card.contents.items() for line in lines if name.startswith("x-")
    }
    return fields


def check_vcf(path, expected):
    data = open(path, "rb").read()
    problems = physical_lines(data)
    cards = list(vobject.readComponents(data.decode("utf-8")))
    if len(cards) != len(expected):
        problems.append(f"{len(cards)} cards, {len(expected)} expected")
    for index, (card, want) in enumerate(zip(cards, expected)):
        if card.version.value != "4.0":
            problems.append(f"card {index}: version {card.version.value}")
        got = card_fields(card)
        for key, value in want.items():
            if got.get(key) != value:
                problems.append(f"card {index}: {key} is {got.get(key)!r}, expected {value!r}")
    return problems


def mboxrd_unquoted(data):
    return re.sub(rb"^>(>*From )", rb"\1", data, flags=re.MULTILINE)


def message_fields(message, raw):
    fields = {}
    for name in ("from", "to", "cc", "subject", "date"):
        if message[name] is not None:
            fields[name] = str(message[name])
    body = message.get_body(preferencelist=("plain",))
    fields["body"] = body.get_content() if body is not None else None
    fields["attachments"] = [
        [part.get_filename(), part.get_content_type(), hashlib.sha256(part.get_payload(decode=True)).hexdigest()]
        for part in message.iter_attachments()
    ]
    fields["defects"] = [type(d).__name__ for part in message.walk() for d in part.defects]
    fields["ascii_headers"] = all(ord(c) < 128 for c in raw.split(b"\n\n", 1)[0].decode("utf-8", "replace"))
    return fields


def check_mbox(path, expected):
    problems = []
    box = mailbox.mbox(path, create=False)
    keys = list(box.keys())
    if len(keys) != len(expected):
        problems.append(f"{len(keys)} messages, {len(expected)} expected")
    for index, (key, want) in enumerate(zip(keys, expected)):
        raw = mboxrd_unquoted(box.get_bytes(key))
        message = email.message_from_bytes(raw, policy=email.policy.default)
        got = message_fields(message, raw)
        for field, value in want.items():
            if got.get(field) != value:
                problems.append(f"message {index}: {field} is {got.get(field)!r}, expected {value!r}")
    return problems


def main():
    kind, path, expected_path = sys.argv[1:4]
    expected = json.load(open(expected_path, encoding="utf-8"))
    problems = check_vcf(path, expected) if kind == "vcf" else check_mbox(path, expected)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
