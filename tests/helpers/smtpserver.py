"""A real SMTP server on loopback for the tests (Debian's python3-aiosmtpd).

smtpserver.py MAILDIR [--tls CERT KEY | --starttls CERT KEY] [--auth USER PASSWORD]
              [--refuse ADDRESS]
Listens on 127.0.0.1 at a free port, prints "port N", and writes each message it accepts into
MAILDIR as N.eml (the envelope in N.env, and in N.session "tls" or "plain": whether the message
came over TLS) until its standard input closes. --tls speaks TLS from the first byte; --starttls
offers STARTTLS and leaves it to the client; --auth demands that login; --refuse refuses that
recipient.
"""
import os
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def option(name, count):
    if name in sys.argv:
        at = sys.argv.index(name)
        return sys.argv[at + 1:at + 1 + count]
    return None


def main():
    maildir = sys.argv[1]
    tls = option("--tls", 2)
    starttls = option("--starttls", 2)
    auth = option("--auth", 2)
    refused = option("--refuse", 1)
    counter = [0]

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if refused and address == refused[0]:
                return "550 5.1.1 mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            base = os.path.join(maildir, str(counter[0]))
            with open(base + ".eml", "wb") as out:
                out.write(envelope.original_content)
            with open(base + ".env", "w") as out:
                out.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
            # The transport after STARTTLS, or from the start, is the TLS one.
            tls_now = server.transport.get_extra_info("ssl_object") is not None
            with open(base + ".session", "w") as out:
                out.write("tls\n" if tls_now else "plain\n")
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, data):
        if auth and isinstance(data, LoginPassword) and \
                data.login.decode() == auth[0] and data.password.decode() == auth[1]:
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    kwargs = {}
    if tls or starttls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*(tls or starttls))
        kwargs["ssl_context" if tls else "tls_context"] = context
    if auth:
        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        kwargs["auth_require_tls"] = False
    # The controller wants a port of its own choosing: take a free one.
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, ready_timeout=10, **kwargs)
    controller.start()
    print("port %d" % port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
