#!/usr/bin/python3
"""A small HTTP peer that answers the groupware client the way a hostile or broken groupware
(or a proxy in front of it) could. It is written for the tests alone and shares nothing with
the stand-in groupware.

    hostile_peer.py --mode MODE --port 0 --port-file FILE [--record FILE] [--answer FILE]

Modes:
  drip    answers 200 with a short SOAP answer, one byte every 0.5 seconds
  nest    answers 200 with a well-formed answer nested 170,000 elements deep (about 1.2 MB)
  big     answers 200 with a well-formed answer of 17 MiB (white space inside the envelope)
  dtd     answers 200 with an answer whose internal DTD defines one entity of 100 KB, used 90
          times in a user's name
  many    answers 200 with a users answer of 3,000,000 empty elements (12 MB)
  longattr answers 200 with a users answer whose one user's name is 15 MB long
  comment answers 200 with a users answer that holds one comment of 15 MB (999 "a" and one "<",
          repeated)
  pi      the same in one processing instruction
  tlsdrip reads the client's first TLS bytes, then announces a 16 KiB TLS record and sends
          its bytes one every 0.5 seconds
  forward passes each request on to the groupware at --upstream and answers with its answer;
          appends each request (header block, empty line, body) to the --record file, followed
          by a line "----"
  inject  passes each request on to the groupware at --upstream and answers with its answer;
          into every users answer (BaseGetUsersByIdResponse) it puts two users first that were
          not asked for: key 900001 and key 5
  echonames   passes each request on to the groupware at --upstream and answers with its
          answer, in which the password of the request's Password element (decoded from the
          XML) stands as the name of every user and every organization, and at the end of the
          Content-Type: 'application/soap+xml; charset=utf-8; note="<password>"'
  tunnel  a CONNECT proxy: records each CONNECT header block like "record", opens the connection
          it names (or --upstream when given), answers "200 Connection established" and passes
          bytes both ways
  tunneldrip  the same, but drips its answer to CONNECT one byte every 0.5 seconds
  tunnellf    the same, but ends the lines of its answer to CONNECT with LF alone, with a
          header line: "HTTP/1.1 200 Connection established\nProxy-Agent: hostile-peer\n\n"
  tunnelmixed the same, with a status line ended by CR LF, a header line ended by LF alone and
          an empty line ended by CR LF
  refuse407   a CONNECT proxy that records the CONNECT like "tunnel" and refuses it with
          "407 Refused" followed by the credentials it got (see echo401)
  echo401 answers every request "401 Unauthorized" followed by the credentials it got: each
          Authorization and Proxy-Authorization value as received, and the "user:password" in
          it, the password alone, percent-encoded and in Base64; and the content of the body's
          Password element as received, decoded, form-encoded and in Base64
  echofault   answers every request 200 with a SOAP fault whose diagnosis is that same text
  splitfault  answers every request 200 with a SOAP fault whose diagnosis is the password of the
          request's Password element (decoded from the XML) with U+200B (zero width space) after
          its 2nd character and U+00AD (soft hyphen) after its 4th, in UTF-8
  split401    answers every request "401 Unauthorized" followed by that same split password, in
          UTF-8, in the reason phrase
  answerfile  answers every request 200 with the bytes of the --answer file as its body (the
          benchmark of large fault texts, bench/mask/run.sh)
  silent  accepts connections, reads what comes and never answers
  record  appends each request's header block (up to the empty line) to the --record file,
          followed by a line "----", and answers 200 with a SOAP fault
"""
import argparse
import base64
import html
import http.client
import os
import re
import select
import socket
import signal
import socketserver
import threading
import time
import urllib.parse
from xml.sax.saxutils import escape

ENVELOPE_OPEN = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
                 b'<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>')
ENVELOPE_CLOSE = b'</soap:Body></soap:Envelope>\n'
USERS_OPEN = (b'<base:BaseGetUsersByIdResponse xmlns:base="http://wsdl.palvex.jp/base/2008">'
              b'<returns>')
USERS_CLOSE = b'</returns></base:BaseGetUsersByIdResponse>'
FAULT = (ENVELOPE_OPEN + b'<soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value></soap:Code>'
         b'<soap:Detail><code>10005</code><diagnosis>recorded</diagnosis></soap:Detail></soap:Fault>'
         + ENVELOPE_CLOSE)


def read_request(connection):
    """The request's header block and body (by Content-Length); None when the peer closed."""
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return None, None
        data += chunk
    header, _, rest = data.partition(b'\r\n\r\n')
    length = 0
    for line in header.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value.strip())
    while len(rest) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        rest += chunk
    return header, rest


def answer(body, content_type=b'application/soap+xml; charset=utf-8'):
    return (b'HTTP/1.1 200 OK\r\nContent-Type: ' + content_type +
            b'\r\nContent-Length: ' + str(len(body)).encode() + b'\r\n\r\n' + body)


def password_in(body):
    """The content of the request body's Password element as received (bytes) and decoded (str);
    (None, None) when there is none."""
    found = re.search(rb'<Password>(.*?)</Password>', body or b'', re.S)
    if not found:
        return None, None
    return found.group(1), html.unescape(found.group(1).decode('utf-8'))


def split_password(body):
    """The password of the request's Password element with U+200B after its 2nd character and
    U+00AD after its 4th: characters that show nothing."""
    password = password_in(body)[1] or ''
    return password[:2] + '\u200b' + password[2:4] + '\u00ad' + password[4:]


def echoes(header, body):
    """The credentials a request carried, as a peer that repeats them would say them."""
    parts = []
    for line in header.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() not in (b'authorization', b'proxy-authorization'):
            continue
        value = value.strip()
        parts.append(value)
        user_password = base64.b64decode(value.partition(b' ')[2])
        password = user_password.partition(b':')[2]
        parts += [user_password, password, urllib.parse.quote(password, safe='').encode(),
                  base64.b64encode(password)]
    received, decoded = password_in(body)
    if received is not None:
        password = decoded.encode('utf-8')
        parts += [received, password, urllib.parse.quote_plus(password).encode(),
                  base64.b64encode(password)]
    return b' '.join(parts)


INJECTED_USERS = ('<user key="900001" name="\u4f59\u5206 \u4e00\u53f7"><organization id="2"/></user>'
                  '<user key="5" name="\u6765\u5ba2 \u7528"/>').encode('utf-8')


# The name attribute of a user or organization element (not login_name): the text before the
# value, the value, the closing quotation mark.
NAME_ATTRIBUTE = re.compile(rb'(<(?:[\w.-]+:)?(?:user|organization)\s(?:[^>]*?\s)?name=")[^"]*(")')


def forward(upstream, header, body, mode):
    """The upstream groupware's answer to the request, changed as `mode` (inject, echonames)
    says."""
    lines = header.split(b'\r\n')
    method, target, _ = lines[0].split(b' ', 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() not in (b'host', b'connection', b'content-length'):
            headers[name.strip().decode('latin-1')] = value.strip().decode('latin-1')
    host, _, port = upstream.partition(':')
    connection = http.client.HTTPConnection(host, int(port), timeout=30)
    connection.request(method.decode(), target.decode('latin-1'), body=body, headers=headers)
    reply = connection.getresponse()
    data = reply.read()
    connection.close()
    content_type = (reply.getheader('Content-Type') or 'text/xml').encode()
    if mode == 'inject' and reply.status == 200 and b'BaseGetUsersByIdResponse' in data:
        at = data.find(b'<returns>')
        if at >= 0:
            at += len(b'<returns>')
            data = data[:at] + INJECTED_USERS + data[at:]
    _, password = password_in(body)
    if mode == 'echonames' and password is not None:
        name = escape(password, {'"': '&quot;'}).encode('utf-8')
        data = NAME_ATTRIBUTE.sub(lambda m: m.group(1) + name + m.group(2), data)
        content_type = b'application/soap+xml; charset=utf-8; note="' + password.encode('utf-8') + b'"'
    return (b'HTTP/1.1 ' + str(reply.status).encode() + b' ' + reply.reason.encode() + b'\r\n'
            b'Content-Type: ' + content_type + b'\r\n'
            b'Content-Length: ' + str(len(data)).encode() + b'\r\n\r\n' + data)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        if server.mode == 'tlsdrip':
            self.request.recv(65536)  # the client's hello
            self.request.sendall(b'\x16\x03\x03\x40\x00')
            while True:
                self.request.sendall(b'\x00')
                time.sleep(0.5)
        if server.mode == 'silent':
            while self.request.recv(65536):
                pass
            return
        if server.mode in ('tunnel', 'tunneldrip', 'tunnellf', 'tunnelmixed', 'refuse407'):
            self.tunnel(server)
            return
        while True:
            header, body = read_request(self.request)
            if header is None:
                return
            if server.mode == 'record':
                with server.lock, open(server.record, 'ab') as out:
                    out.write(header + b'\r\n----\n')
                self.request.sendall(answer(FAULT))
            elif server.mode == 'echo401':
                self.request.sendall(b'HTTP/1.1 401 Unauthorized ' + echoes(header, body) +
                                     b'\r\nContent-Length: 0\r\n\r\n')
            elif server.mode == 'echofault':
                diagnosis = escape(echoes(header, body).decode('utf-8')).encode('utf-8')
                self.request.sendall(answer(FAULT.replace(b'recorded', diagnosis)))
            elif server.mode == 'splitfault':
                self.request.sendall(answer(FAULT.replace(b'recorded', escape(split_password(body)).encode('utf-8'))))
            elif server.mode == 'answerfile':
                self.request.sendall(answer(server.answer))
            elif server.mode == 'split401':
                self.request.sendall(b'HTTP/1.1 401 Unauthorized ' + split_password(body).encode('utf-8') +
                                     b'\r\nContent-Length: 0\r\n\r\n')
            elif server.mode in ('inject', 'echonames'):
                self.request.sendall(forward(server.upstream, header, body, server.mode))
            elif server.mode == 'forward':
                with server.lock, open(server.record, 'ab') as out:
                    out.write(header + b'\r\n\r\n' + body + b'\r\n----\n')
                self.request.sendall(forward(server.upstream, header, body, server.mode))
            elif server.mode == 'drip':
                for byte in answer(FAULT):
                    self.request.sendall(bytes([byte]))
                    time.sleep(0.5)
            elif server.mode == 'nest':
                depth = 170000
                body = ENVELOPE_OPEN + b'<a>' * depth + b'</a>' * depth + ENVELOPE_CLOSE
                self.request.sendall(answer(body))
            elif server.mode == 'dtd':
                body = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
                        b'<!DOCTYPE soap:Envelope [<!ENTITY e "' + b'x' * 100000 + b'">]>\n'
                        + ENVELOPE_OPEN[len(b'<?xml version="1.0" encoding="UTF-8"?>\n'):]
                        + USERS_OPEN + b'<user key="1" name="' + b'&e;' * 90 + b'"/>'
                        + USERS_CLOSE + ENVELOPE_CLOSE)
                self.request.sendall(answer(body))
            elif server.mode == 'many':
                body = ENVELOPE_OPEN + USERS_OPEN + b'<a/>' * 3000000 + USERS_CLOSE + ENVELOPE_CLOSE
                self.request.sendall(answer(body))
            elif server.mode == 'longattr':
                body = (ENVELOPE_OPEN + USERS_OPEN + b'<user key="1" name="' + b'x' * (15 * 1000 * 1000)
                        + b'"/>' + USERS_CLOSE + ENVELOPE_CLOSE)
                self.request.sendall(answer(body))
            elif server.mode in ('comment', 'pi'):
                inner = (b'a' * 999 + b'<') * 15000
                token = b'<!--' + inner + b'-->' if server.mode == 'comment' else b'<?note ' + inner + b'?>'
                body = ENVELOPE_OPEN + USERS_OPEN + token + USERS_CLOSE + ENVELOPE_CLOSE
                self.request.sendall(answer(body))
            elif server.mode == 'big':
                body = ENVELOPE_OPEN + b' ' * (17 * 1024 * 1024) + ENVELOPE_CLOSE
                self.request.sendall(answer(body))


    def tunnel(self, server):
        header, _ = read_request(self.request)
        if header is None:
            return
        with server.lock, open(server.record, 'ab') as out:
            out.write(header + b'\r\n----\n')
        if server.mode == 'refuse407':
            self.request.sendall(b'HTTP/1.1 407 Refused ' + echoes(header, b'') +
                                 b'\r\nContent-Length: 0\r\n\r\n')
            return
        host, _, port = (server.upstream or header.split(b'\r\n')[0].split(b' ')[1].decode()).rpartition(':')
        upstream = socket.create_connection((host.strip('[]'), int(port)), timeout=30)
        reply = {
            'tunnellf': b'HTTP/1.1 200 Connection established\nProxy-Agent: hostile-peer\n\n',
            'tunnelmixed': b'HTTP/1.1 200 Connection established\r\nProxy-Agent: hostile-peer\n\r\n',
        }.get(server.mode, b'HTTP/1.1 200 Connection established\r\n\r\n')
        if server.mode == 'tunneldrip':
            for byte in reply:
                self.request.sendall(bytes([byte]))
                time.sleep(0.5)
        else:
            self.request.sendall(reply)
        sockets = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    return
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is self.request else self.request).sendall(data)
        finally:
            upstream.close()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away (cut off, reset) is what the tests expect


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--mode', required=True,
                        choices=['drip', 'tlsdrip', 'nest', 'big', 'dtd', 'many', 'longattr', 'comment', 'pi',
                                 'forward', 'inject', 'echonames', 'tunnel', 'tunneldrip', 'tunnellf', 'tunnelmixed',
                                 'refuse407', 'echo401', 'echofault', 'splitfault', 'split401', 'answerfile',
                                 'silent', 'record'])
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--port-file', required=True)
    parser.add_argument('--record', default='')
    parser.add_argument('--answer', default='', help='the body of every answer (answerfile mode)')
    parser.add_argument('--upstream', default='',
                        help='host:port of the groupware (forward, inject, echonames, tunnel modes)')
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = Server(('127.0.0.1', args.port), Handler)
    server.mode = args.mode
    server.record = args.record
    server.answer = open(args.answer, 'rb').read() if args.answer else b''
    server.upstream = args.upstream
    server.lock = threading.Lock()
    port = server.server_address[1]
    with open(args.port_file + '.tmp', 'w') as out:
        out.write(str(port))
    os.rename(args.port_file + '.tmp', args.port_file)
    server.serve_forever()


if __name__ == '__main__':
    main()
