#!/usr/bin/env python3
"""Checks that a Markdown text reads in short blocks.

    check_paragraphs.py [--max N] [--item-max M] <file.md> [<file.md> ...]

A block is a paragraph, a list (its items, nested ones included, read one after
the other with nothing else between them) or a table row. Headings and fenced
code blocks are not counted. Prints one line per block longer than N words (150
unless given) and, with --item-max, per paragraph or list item (with the lines
that go on from it, not its nested items) longer than M words; exits 1 when
there is any.
"""
import re
import sys

ITEM = re.compile(r"^\s*(?:[-*+]|\d+[.)])\s+")


def unfenced(lines):
    """(line number, line, its text stripped) of each line outside fenced code
    blocks; a fence itself comes as (number, None, None): whatever was being
    read ends there."""
    fenced = False
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if text.startswith("```"):
            fenced = not fenced
            yield number, None, None
        elif not fenced:
            yield number, line, text


def blocks(lines):
    """(first line number, kind, words) of every block of the text, in order."""
    found = []
    current = None   # [first line, kind, words] of the block being read
    for number, line, text in unfenced(lines):
        if line is None:
            current = None
            continue
        if not text:
            # A blank line ends a paragraph; a list goes on where an item or
            # an indented line follows.
            if current and current[1] == "paragraph":
                current = None
            continue
        if text.startswith("#"):
            current = None
            continue
        if text.startswith("|"):
            current = None
            if not re.fullmatch(r"[|:\- ]+", text):
                found.append([number, "table row", len(text.replace("|", " ").split())])
            continue
        words = len(ITEM.sub("", line).split())
        is_item = bool(ITEM.match(line))
        if current and current[1] == "list" and (is_item or line[0].isspace()):
            current[2] += words
        elif current and current[1] == "paragraph" and not is_item:
            current[2] += words
        else:
            current = [number, "list" if is_item else "paragraph", words]
            found.append(current)
    return [tuple(block) for block in found]


def items(lines):
    """(first line number, kind, words) of every paragraph and list item, in
    order: an item holds the lines that go on from it, not its nested items."""
    found = []
    current = None   # [first line, kind, words] of the paragraph or item being read
    for number, line, text in unfenced(lines):
        if line is None or not text or text.startswith("#") or text.startswith("|"):
            current = None
            continue
        if ITEM.match(line):
            current = [number, "list item", len(ITEM.sub("", line).split())]
            found.append(current)
        elif current:
            current[2] += len(text.split())
        else:
            current = [number, "paragraph", len(text.split())]
            found.append(current)
    return [tuple(one) for one in found]


def main(args):
    limit, item_limit = 150, None
    while len(args) >= 2 and args[0] in ("--max", "--item-max"):
        if args[0] == "--max":
            limit = int(args[1])
        else:
            item_limit = int(args[1])
        args = args[2:]
    faults = []
    for path in args:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for number, kind, count in blocks(lines):
            if count > limit:
                faults.append("%s:%d: a %s of %d words (at most %d)" % (path, number, kind, count, limit))
        for number, kind, count in items(lines) if item_limit is not None else []:
            if count > item_limit:
                faults.append("%s:%d: a %s of %d words (at most %d)" % (path, number, kind, count, item_limit))
    for fault in faults:
        print(fault)
    if not faults:
        print("no block over %d words%s in" % (limit, "" if item_limit is None else
                                               ", no paragraph or item over %d," % item_limit), ", ".join(args))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
