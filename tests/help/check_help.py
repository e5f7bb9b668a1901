#!/usr/bin/env python3
"""Checks a help folder as a browser would use it.

    check_help.py <folder> [<folder> ...]

In each folder: index.html exists; every local href and src of every page names a
file inside the folder that exists; every page and picture is reached from
index.html; every picture has an alt text. Several folders must hold the same files.
Prints one line per fault and exits 1 when there is any.
"""
import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []      # (tag, attribute, value)
        self.no_alt = []     # src of pictures without an alt text

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append((tag, name, attrs[name]))
        if tag == "img" and not (attrs.get("alt") or "").strip():
            self.no_alt.append(attrs.get("src", "?"))


def local_target(page, value):
    """The file a link names, relative to the folder; None for other sites and same-page anchors."""
    parts = urlsplit(value)
    if parts.scheme or parts.netloc or not parts.path:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(page), unquote(parts.path)))


def check(folder):
    faults = []
    files = set()
    for root, _, names in os.walk(folder):
        for name in names:
            files.add(os.path.relpath(os.path.join(root, name), folder))
    if "index.html" not in files:
        return ["%s: no index.html" % folder], files

    reached, todo = {"index.html"}, ["index.html"]
    while todo:
        page = todo.pop()
        parser = Page()
        with open(os.path.join(folder, page), encoding="utf-8") as f:
            parser.feed(f.read())
        for src in parser.no_alt:
            faults.append("%s/%s: picture %s has no alt text" % (folder, page, src))
        for tag, attr, value in parser.links:
            target = local_target(page, value)
            if target is None:
                continue
            if target.startswith(".."):
                faults.append("%s/%s: %s=\"%s\" leaves the help folder" % (folder, page, attr, value))
            elif target not in files:
                faults.append("%s/%s: %s=\"%s\" names a missing file" % (folder, page, attr, value))
            elif target not in reached:
                reached.add(target)
                if target.endswith(".html"):
                    todo.append(target)
    for orphan in sorted(files - reached):
        faults.append("%s: %s is reached from no page" % (folder, orphan))
    return faults, files


def main(folders):
    faults, first = [], None
    for folder in folders:
        found, files = check(folder)
        faults += found
        if first is None:
            first = (folder, files)
        elif files != first[1]:
            faults.append("%s and %s differ: %s" % (first[0], folder, ", ".join(sorted(files ^ first[1]))))
    for fault in faults:
        print(fault)
    if not faults:
        print("help pages complete in", ", ".join(folders))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
