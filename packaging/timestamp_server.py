#!/usr/bin/env python3
"""A time-stamping authority for the package tests: answers RFC 3161 requests
POSTed to 127.0.0.1 with `openssl ts -reply` and the throwaway TSA of CONFIG.

    timestamp_server.py CONFIG PORT_FILE

Listens on a free port of 127.0.0.1 and writes its number to PORT_FILE once
it accepts requests. Paths other than / answer badly, for the refusal tests:
/garbage replies 200 with bytes that are no time-stamp, /error replies 500."""
import http.server
import os
import subprocess
import sys
import tempfile


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        if self.path == '/error':
            self.send_error(500)
            return
        if self.path == '/garbage':
            self.reply(b'this is no time-stamp reply')
            return
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, 'query.tsq')
            reply_file = os.path.join(work, 'reply.tsr')
            with open(query_file, 'wb') as f:
                f.write(query)
            done = subprocess.run(['openssl', 'ts', '-reply', '-config', self.server.config,
                                   '-queryfile', query_file, '-out', reply_file],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode != 0 or not os.path.exists(reply_file):
                self.send_error(500)
                return
            with open(reply_file, 'rb') as f:
                self.reply(f.read())

    def reply(self, body):
        self.send_response(200)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: timestamp_server.py CONFIG PORT_FILE')
    server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
    server.config = os.path.abspath(sys.argv[1])
    # Written whole under another name first: a reader never sees half a number.
    with open(sys.argv[2] + '.part', 'w') as f:
        f.write(str(server.server_address[1]))
    os.replace(sys.argv[2] + '.part', sys.argv[2])
    server.serve_forever()


if __name__ == '__main__':
    main()
