"""A real FTP server on loopback for the tests (Debian's python3-pyftpdlib).

ftpserver.py ROOT USER PASSWORD [--no-size] [--slow]
Serves ROOT to USER/PASSWORD on 127.0.0.1 at a free port, prints "port N" and serves until its
standard input closes. --no-size makes it refuse size queries; --slow takes uploads at 64 KiB/s.
"""
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if "--no-size" in sys.argv:
        Handler.proto_cmds = dict(FTPHandler.proto_cmds)
        Handler.proto_cmds.pop("SIZE", None)
    if "--slow" in sys.argv:
        class Slow(ThrottledDTPHandler):
            read_limit = 64 * 1024
        Handler.dtp_handler = Slow
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.socket.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), server.close_all()), daemon=True).start()
    try:
        server.serve_forever(timeout=0.2)
    except Exception:
        pass


if __name__ == "__main__":
    main()
