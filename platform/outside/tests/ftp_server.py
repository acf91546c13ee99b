#!/usr/bin/python3
"""A throwaway FTP server for tests.

    ftp_server.py HOME USER PASSWORD [--cert CERT --key KEY] [--tls-once] [--record FILE]

Serves HOME to one user on 127.0.0.1, on a free port that it prints as its first line. With a
certificate it offers explicit TLS (AUTH TLS) and requires it on the control and data channels.
With --tls-once it plays a server whose TLS is stripped after the first session: the first AUTH
starts TLS, every later one is answered with an error, and logins in clear are taken. --record
appends the name of every command received to FILE, one a line (never its argument).
It stops when its standard input closes, so it never outlives the test that started it.
"""
import argparse
import logging
import os
import sys
import threading

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class EarlyHandshakeDTPHandler(TLS_DTPHandler):
    """A data channel whose client starts TLS before it sends its transfer command (as libcurl
    does): the handshake is read at once instead of taken for a hang-up."""

    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


class TlsOnceHandler(TLS_FTPHandler):
    """TLS for the first session only: later AUTH commands fail, as when someone between the
    client and the server strips TLS."""

    tls_given = False

    def ftp_AUTH(self, line):
        if TlsOnceHandler.tls_given:
            self.respond("534 Request denied for policy reasons.")
            return
        TlsOnceHandler.tls_given = True
        super().ftp_AUTH(line)


def recording(handler, path):
    class Recording(handler):
        def pre_process_command(self, line, cmd, arg):
            with open(path, "a") as record:
                record.write(cmd + "\n")
            super().pre_process_command(line, cmd, arg)

    return Recording


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls-once", action="store_true")
    parser.add_argument("--record")
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    if args.cert:
        handler = TlsOnceHandler if args.tls_once else TLS_FTPHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = not args.tls_once
        # Clients resume the control channel's TLS session on the data channel; OpenSSL allows
        # that only with a session id context.
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        context.set_session_id(b"ftp-test")
        handler.ssl_context = context
        handler.dtp_handler = EarlyHandshakeDTPHandler
        handler.tls_data_required = not args.tls_once
    else:
        handler = FTPHandler
    if args.record:
        handler = recording(handler, args.record)
    handler.authorizer = authorizer
    # File names are bytes: one that is not UTF-8 is stored under the same bytes.
    handler.unicode_errors = "surrogateescape"
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
