"""An FTP server that misbehaves, for the tests.

evilftp.py MODE
Listens on 127.0.0.1 at a free port and prints "port N". MODE "silent" never says a word;
"endless" greets with a multi-line reply that never ends. Serves until its standard input closes.
"""
import os
import socket
import sys
import threading


def serve(sock, mode):
    try:
        if mode == "endless":
            line = b"220-" + b"x" * 200 + b"\r\n"
            while True:
                sock.sendall(line)
        else:
            while sock.recv(4096):
                pass
    except OSError:
        pass


def main():
    mode = sys.argv[1]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock, mode), daemon=True).start()


if __name__ == "__main__":
    main()
