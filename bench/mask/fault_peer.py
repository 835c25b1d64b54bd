#!/usr/bin/python3
"""A groupware that answers every request with one fixed SOAP answer read from a file. For
timing how the web program logs a large fault text.

usage: fault_peer.py PORT_FILE ANSWER_FILE
"""
import os
import signal
import socketserver
import sys


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b''
        while b'\r\n\r\n' not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        header, _, rest = data.partition(b'\r\n\r\n')
        length = 0
        for line in header.split(b'\r\n')[1:]:
            name, _, value = line.partition(b':')
            if name.strip().lower() == b'content-length':
                length = int(value.strip())
        while len(rest) < length:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            rest += chunk
        body = self.server.answer
        self.request.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n'
                             b'Content-Length: ' + str(len(body)).encode() + b'\r\nConnection: close\r\n\r\n' + body)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    port_file, answer = sys.argv[1:3]
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = Server(('127.0.0.1', 0), Handler)
    server.answer = open(answer, 'rb').read()
    with open(port_file + '.tmp', 'w') as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + '.tmp', port_file)
    server.serve_forever()


if __name__ == '__main__':
    main()
