"""A stand-in web browser for the opener's tests.

argv: an address (a local file, or http on 127.0.0.1: it asks no other host),
then "follow" to go on to the address the page forwards to. Prints the page it
got (an answer other than 200: "status <code>"; a file it cannot read:
"failed ..."). With "follow", it then asks for the address the page's refresh
names, as a browser does, and prints that answer's status. Speaks HTTP itself,
so no proxy setting of the environment is used.
"""
import html
import http.client
import re
import sys
import urllib.parse


def get(address):
    if address.startswith("/") or address.startswith("file://"):
        with open(urllib.parse.unquote(address[7:]) if address.startswith("file://") else address,
                  encoding="utf-8") as f:
            return 200, f.read()
    url = urllib.parse.urlsplit(address)
    if url.scheme != "http" or url.hostname != "127.0.0.1":
        return 0, ""
    conn = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=30)
    conn.request("GET", url.path + ("?" + url.query if url.query else ""))
    reply = conn.getresponse()
    body = reply.read().decode("utf-8", "replace")
    conn.close()
    return reply.status, body


try:
    status, page = get(sys.argv[1])
except OSError as e:
    print("failed %s" % e)
    sys.exit(1)
print(page if status == 200 else "status %d" % status, flush=True)
if status == 200 and len(sys.argv) > 2 and sys.argv[2] == "follow":
    found = re.search(r'content="0; url=([^"]*)"', page)
    if found:
        status, _ = get(html.unescape(found.group(1)))
        print("forwarded status %d" % status, flush=True)
