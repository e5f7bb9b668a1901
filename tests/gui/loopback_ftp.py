#!/usr/bin/python3
"""A real FTP server (Debian's pyftpdlib) on 127.0.0.1 for the window and
end-to-end tests: one account whose login folder is ROOT, optionally
receiving no faster than RATE bytes a second (0: no limit). Prints the port
it listens on, then serves until it is ended.

    loopback_ftp.py ROOT USER PASSWORD [RATE]
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    rate = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    logging.basicConfig(level=logging.CRITICAL)
    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")

    class Handler(FTPHandler):
        authorizer = auth

    if rate:
        class Slow(ThrottledDTPHandler):
            read_limit = rate

        Handler.dtp_handler = Slow
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
