"""A stand-in SQL Server Browser on loopback for the tests.

sqlbrowser.py [--garbage]
Listens on 127.0.0.1 at a free UDP port, prints "port N" and answers every request for the
instances with the reply a Browser gives (two instances: the default one and SQLEXPRESS), or with
bytes that are no reply when --garbage, until its standard input closes.
"""
import socket
import sys
import threading


def reply():
    text = ("ServerName;DBHOST;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
            "ServerName;DBHOST;InstanceName;SQLEXPRESS;IsClustered;No;Version;16.0.1000.6;tcp;49172;;")
    data = text.encode("ascii")
    return bytes([0x05, len(data) & 0xFF, len(data) >> 8]) + data


def main():
    garbage = "--garbage" in sys.argv
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print("port", sock.getsockname()[1], flush=True)

    def serve():
        while True:
            try:
                request, peer = sock.recvfrom(65535)
            except OSError:
                return
            if request[:1] in (b"\x02", b"\x03"):
                answer = b"\x05\xff\xff;;;\x00garbage" if garbage else reply()
                sock.sendto(answer, peer)

    threading.Thread(target=serve, daemon=True).start()
    sys.stdin.read()
    sock.close()


if __name__ == "__main__":
    main()
