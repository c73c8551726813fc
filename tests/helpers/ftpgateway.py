"""A scripted FTP proxy gateway for the tests.

ftpgateway.py SCHEME SERVER_PORT PROXY_USER PROXY_PASSWORD
Listens on 127.0.0.1 at a free port and prints "port N". A client must log in with the command
sequence of SCHEME (1 OPEN, 2 SITE, 3 transparent, 4 user@proxy-user@host, 5 user@host) for the
server 127.0.0.1:SERVER_PORT; without a proxy user ("-") there is no login to the gateway, and
without a proxy password ("-") scheme 4 sends the password alone. The gateway then logs in to the
real server at SERVER_PORT with the user and
password it was given and relays the control channel both ways. Any other sequence gets
"530 wrong sequence" and the connection is closed. Each command seen (PASS values masked) is
appended to the file named by $GATEWAY_LOG.
"""
import os
import socket
import sys
import threading

SCHEME, SERVER_PORT, PROXY_USER, PROXY_PASSWORD = (
    int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4])
PROXY_USER = "" if PROXY_USER == "-" else PROXY_USER
PROXY_PASSWORD = "" if PROXY_PASSWORD == "-" else PROXY_PASSWORD
HOST = "127.0.0.1"
SERVER = "%s:%d" % (HOST, SERVER_PORT)


def log(line):
    path = os.environ.get("GATEWAY_LOG")
    if path:
        with open(path, "a") as out:
            out.write(line + "\n")


class Lines:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def read(self):
        while b"\n" not in self.buffer:
            data = self.sock.recv(4096)
            if not data:
                raise EOFError
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r").decode()

    def send(self, line):
        self.sock.sendall((line + "\r\n").encode())


def expect(client, wanted):
    got = client.read()
    log("PASS ***" if got.startswith("PASS ") else got)
    if got != wanted:
        client.send("530 wrong sequence")
        raise EOFError
    return got


def proxy_login(client):
    if not PROXY_USER:
        return
    expect(client, "USER " + PROXY_USER)
    client.send("331 proxy password please")
    expect(client, "PASS " + PROXY_PASSWORD)
    client.send("230 proxy login ok")


def read_login(client, user_suffix=""):
    """USER name<suffix> / PASS secret: the name and secret without the suffix."""
    got = client.read()
    log(got)
    if not got.startswith("USER ") or not got.endswith(user_suffix):
        client.send("530 wrong sequence")
        raise EOFError
    user = got[5:len(got) - len(user_suffix)] if user_suffix else got[5:]
    client.send("331 password please")
    got = client.read()
    log("PASS ***")
    if not got.startswith("PASS "):
        client.send("530 wrong sequence")
        raise EOFError
    return user, got[5:]


def relay(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(sock):
    client = Lines(sock)
    try:
        client.send("220 gateway ready")
        if SCHEME in (1, 2):
            proxy_login(client)
            expect(client, ("OPEN " if SCHEME == 1 else "SITE ") + SERVER)
            client.send("220 connected to " + SERVER)
            user, password = read_login(client)
        elif SCHEME == 3:
            proxy_login(client)
            user, password = read_login(client)
        elif SCHEME == 4:
            user, combined = read_login(client, "@" + PROXY_USER + "@" + SERVER)
            if PROXY_PASSWORD:
                if not combined.endswith("@" + PROXY_PASSWORD):
                    client.send("530 wrong proxy password")
                    raise EOFError
                password = combined[:-len("@" + PROXY_PASSWORD)]
            else:
                password = combined
        else:
            proxy_login(client)
            user, password = read_login(client, "@" + SERVER)
        server = Lines(socket.create_connection((HOST, SERVER_PORT)))
        server.read()
        server.send("USER " + user)
        server.read()
        server.send("PASS " + password)
        reply = server.read()
        client.send(reply)
        if not reply.startswith("230"):
            raise EOFError
        threading.Thread(target=relay, args=(server.sock, sock), daemon=True).start()
        if client.buffer:
            server.sock.sendall(client.buffer)
        relay(sock, server.sock)
    except (EOFError, OSError):
        sock.close()


def main():
    listener = socket.socket()
    listener.bind((HOST, 0))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    main()
