#!/usr/bin/python3
"""A standard SMTP server for the alert-mail tests: Debian's aiosmtpd on 127.0.0.1.

    aiosmtpd_server.py --port 0 --port-file FILE --record FILE
                       --cert CERT --key KEY --user NAME --password TEXT

It offers STARTTLS with the given certificate and AUTH (PLAIN, LOGIN and CRAM-MD5) only on the
protected channel, and refuses MAIL until the client logged in. The LOGIN challenges are
aiosmtpd's own ("User Name", "Password"); CRAM-MD5, which aiosmtpd does not bring, is added
here through its handler hook (RFC 2195). Every accepted message is appended to the record
file as one JSON line: mechanism, login, tls, mail_from, rcpt_tos, data. The chosen port is
written to the port file once the server listens. Runs until SIGTERM.
"""
import argparse
import asyncio
import base64
import hmac
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING, auth_mechanism


class Handler:
    def __init__(self, record, user, password):
        self.record = record
        self.user = user.encode()
        self.password = password.encode()

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, server, args):
        challenge = ("<%s.%d@loomway-test>" % (base64.b16encode(os.urandom(8)).decode(), os.getpid())).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=False)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(self.password, challenge, "md5").hexdigest().encode()
        ok = user == self.user and hmac.compare_digest(digest, expected)
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b""))

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == self.user
              and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def handle_DATA(self, server, session, envelope):
        login = session.login_data
        entry = {
            "mechanism": getattr(session, "loomway_mechanism", ""),
            "login": login.decode() if isinstance(login, bytes) else "",
            "tls": session.ssl is not None,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
        }
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
        return "250 Message accepted"

    async def handle_AUTH(self, server, session, envelope, args):
        # Notes the mechanism, then lets the server run it.
        session.loomway_mechanism = args[0].upper() if args else ""
        return MISSING


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    options = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)
    handler = Handler(options.record, options.user, options.password)

    def factory():
        return SMTP(handler, hostname="loomway-test", tls_context=context, require_starttls=True,
                    auth_required=True, auth_require_tls=True, authenticator=handler.authenticate,
                    timeout=60)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", options.port))
    port = server.sockets[0].getsockname()[1]
    temporary = options.port_file + ".tmp"
    with open(temporary, "w") as out:
        out.write("%d\n" % port)
    os.rename(temporary, options.port_file)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.close()


if __name__ == "__main__":
    main()
