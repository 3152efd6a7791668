#!/usr/bin/env python3
"""The updater end to end: the tests' link of Quillet.exe (keys made for this
build tree, short delays) runs under Wine against an HTTP server on
127.0.0.1 that this script starts, and the application's side speaks on
"quillet.update" through replay files. Each case of the table sets up a feed,
the server's answers and the program's surroundings, runs Quillet and checks
what must follow: the state the channel reports, the log's line, what the
server was asked for, what is kept and what gets installed (through a
stand-in msiexec; Wine does not check an MSI's content, so the updater's own
hash check is what counts)."""
import argparse
import glob
import hashlib
import http.server
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ARGS = None
FAILURES = []

# --- The standard codec, for the few types the update channel uses. ----------


def encode_size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return b'\xfe' + struct.pack('<H', n)
    return b'\xff' + struct.pack('<I', n)


def encode(value):
    if value is None:
        return b'\x00'
    if value is True:
        return b'\x01'
    if value is False:
        return b'\x02'
    if isinstance(value, int):
        return b'\x03' + struct.pack('<i', value)
    if isinstance(value, str):
        data = value.encode()
        return b'\x07' + encode_size(len(data)) + data
    if isinstance(value, list):
        return b'\x0c' + encode_size(len(value)) + b''.join(encode(v) for v in value)
    raise TypeError(value)


def decode(data, at=0):
    kind = data[at]
    at += 1

    def size():
        nonlocal at
        first = data[at]
        at += 1
        if first < 254:
            return first
        if first == 254:
            at += 2
            return struct.unpack_from('<H', data, at - 2)[0]
        at += 4
        return struct.unpack_from('<I', data, at - 4)[0]

    if kind == 0:
        return None, at
    if kind in (1, 2):
        return kind == 1, at
    if kind == 3:
        return struct.unpack_from('<i', data, at)[0], at + 4
    if kind == 7:
        n = size()
        return data[at:at + n].decode(), at + n
    if kind == 12:
        items = []
        for _ in range(size()):
            item, at = decode(data, at)
            items.append(item)
        return items, at
    if kind == 13:
        entries = {}
        for _ in range(size()):
            key, at = decode(data, at)
            entries[key], at = decode(data, at)
        return entries, at
    raise ValueError(f'type {kind}')


def request_line(command):
    return 'quillet.update ' + encode([command]).hex()


def busy_line(milliseconds):
    """The window's thread held that long by a slow call of the application."""
    return 'quillet.window ' + encode(['busy', milliseconds]).hex()


def await_state(state):
    needle = encode('state') + encode(state)
    return f'await quillet.update {encode(["status"]).hex()} {needle.hex()}'


# --- Feeds, signed as packaging/sign-feed signs them. -------------------------


def public_key(name):
    with open(os.path.join(ARGS.keys, name + '.der'), 'rb') as f:
        return f.read()[-64:]


def der_integers(signature):
    # SEQUENCE { INTEGER r, INTEGER s }, short lengths (P-256).
    assert signature[0] == 0x30
    at, values = 2, []
    for _ in range(2):
        assert signature[at] == 0x02
        length = signature[at + 1]
        values.append(int.from_bytes(signature[at + 2:at + 2 + length], 'big'))
        at += 2 + length
    return values


def sign_feed(body, key='current', crafted=False):
    """The feed of `body`, signed by the vendor's tool, or, `crafted`, by
    openssl directly in the same format: the tool refuses to sign what
    clients must refuse, and the refusals are what those feeds test."""
    pem = os.path.join(ARGS.keys, key + '.pem')
    work = tempfile.mkdtemp()
    body_file, feed_file = os.path.join(work, 'body'), os.path.join(work, 'feed')
    with open(body_file, 'wb') as f:
        f.write(body)
    tool = os.path.join(ARGS.source, 'packaging', 'sign-feed')
    if os.path.exists(tool) and not crafted:
        subprocess.run([tool, 'sign', '--body', body_file, '--out', feed_file, '--key-pem', pem],
                       check=True)
        with open(feed_file, 'rb') as f:
            return f.read()
    # The same format, by hand.
    der = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', pem, body_file],
                         check=True, capture_output=True).stdout
    r, s = der_integers(der)
    key_id = hashlib.sha256(public_key(key)).digest()[:8].hex()
    signature = (r.to_bytes(32, 'big') + s.to_bytes(32, 'big')).hex()
    return f'quillet-feed-v1 {key_id} {signature}\n'.encode() + body


def feed_body(server, installer, **fields):
    values = {
        'product': 'Quillet',
        'channel': 'stable',
        'version': '1.7.1.400',
        'sequence': '7',
        'expires': time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() + 86400)),
        'installer-url': f'http://127.0.0.1:{server.port}/Quillet-1.7.1.400-x64.msi',
        'installer-size': str(len(installer)),
        'installer-sha256': hashlib.sha256(installer).hexdigest(),
        'notes-url': 'https://quillet.example/notes/1.7.1',
    }
    values.update(fields)
    return ''.join(f'{k} {v}\n' for k, v in values.items() if v is not None).encode()


# --- The loopback server. ------------------------------------------------------


class Route:
    def __init__(self, body=b'', status=200, headers=None, drip=None, length=None):
        self.body, self.status, self.headers = body, status, headers or {}
        self.drip, self.length = drip, length


class Server:
    def __init__(self):
        self.routes, self.requests, self.connections = {}, [], 0
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                proxied = self.path.startswith('http://')
                path = urllib.parse.urlsplit(self.path).path if proxied else self.path
                with server.lock:
                    server.requests.append({'path': path, 'proxied': proxied,
                                            'agent': self.headers.get('User-Agent', ''),
                                            'headers': dict(self.headers)})
                route = server.routes.get(path.split('?')[0], Route(b'not here', 404))
                self.send_response(route.status)
                for name, value in route.headers.items():
                    self.send_header(name, value)
                length = len(route.body) if route.length is None else route.length
                self.send_header('Content-Length', str(length))
                self.end_headers()
                try:
                    if route.drip is None:
                        self.wfile.write(route.body)
                    else:
                        for byte in route.body:
                            self.wfile.write(bytes([byte]))
                            self.wfile.flush()
                            time.sleep(route.drip)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        class Counting(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def verify_request(self, request, address):
                with server.lock:
                    server.connections += 1
                return True

        self.httpd = Counting(('127.0.0.1', 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self):
        with self.lock:
            self.routes, self.requests, self.connections = {}, [], 0

    def paths(self):
        with self.lock:
            return [r['path'] for r in self.requests]


# --- Wine, the prefix and the program. -----------------------------------------


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def wine(*command, env=None):
    subprocess.run([os.path.join(ARGS.build, 'wine-run'), *command], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def quillet_folder():
    users = [u for u in glob.glob(os.path.join(ARGS.build, 'wineprefix', 'drive_c', 'users', '*'))
             if os.path.basename(u) != 'Public']
    return os.path.join(users[0], 'AppData', 'Local', 'Quillet')


def log_lines(source=' update: '):
    path = os.path.join(quillet_folder(), 'logs', 'quillet.log')
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8', errors='replace') as f:
        return [line.rstrip('\n') for line in f if source in line]


def set_policy(name, kind=None, value=None):
    key = r'HKCU\Software\Policies\Quillet'
    if kind is None:
        wine('reg', 'delete', key, '/v', name, '/f')
    else:
        wine('reg', 'add', key, '/v', name, '/t', kind, '/d', value, '/f')


class Run:
    """One run of the tests' Quillet.exe with a replay file."""

    def __init__(self, app, replay, env=None, stand_in_msiexec=True, program=None):
        self.folder = tempfile.mkdtemp(dir=ARGS.work)
        self.replay = os.path.join(self.folder, 'replay.txt')
        self.out = os.path.join(self.folder, 'replay-out.txt')
        with open(self.replay, 'w') as f:
            f.write('\n'.join(replay) + '\n')
        full_env = dict(os.environ)
        full_env.update({'QUILLET_REPLAY': windows_path(self.replay),
                         'QUILLET_REPLAY_OUT': windows_path(self.out)})
        if stand_in_msiexec:
            full_env['QUILLET_TEST_MSIEXEC'] = windows_path(os.path.join(ARGS.test_link,
                                                                         'msiexec_stand_in.exe'))
        full_env.update(env or {})
        self.stdout = open(os.path.join(self.folder, 'stdout.txt'), 'wb')
        self.process = subprocess.Popen(
            [os.path.join(ARGS.build, 'wine-run'),
             program or windows_path(os.path.join(app, 'Quillet.exe'))],
            cwd=app, env=full_env, stdout=self.stdout, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)

    def wait(self, limit=120):
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None

    def statuses(self):
        """The decoded replies of the update channel's status requests."""
        if not os.path.exists(self.out):
            return []
        found = []
        with open(self.out) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[0] == 'quillet.update' and parts[1] not in ('-', 'timeout'):
                    reply, _ = decode(bytes.fromhex(parts[1]))
                    found.append(reply[0])
                elif len(parts) == 2 and parts[0] == 'quillet.update':
                    found.append(parts[1])
        return found


def check(case, condition, what, actual=''):
    if not condition:
        FAILURES.append(f'{case}: {what}' + (f' (actual: {actual})' if actual != '' else ''))
        print(f'FAIL {case}: {what} {actual}', flush=True)


def wait_until(probe, limit=60):
    end = time.time() + limit
    while time.time() < end:
        if probe():
            return True
        time.sleep(0.2)
    return probe()


# --- The cases. ----------------------------------------------------------------

INSTALLER = os.urandom(300 * 1024)


class Setup:
    def __init__(self, server, app):
        self.server, self.app = server, app

    def fresh(self, sequence=None):
        """No kept record, no updates, no log: each case starts clean."""
        folder = quillet_folder()
        for name in ('updates', 'logs'):
            shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
        record = os.path.join(folder, 'update-state.txt')
        if os.path.exists(record):
            os.remove(record)
        if sequence is not None:
            os.makedirs(folder, exist_ok=True)
            with open(record, 'w') as f:
                f.write(f'sequence {sequence}\nlot 0123456789abcdef\n')
        self.server.reset()

    def serve(self, feed, installer=INSTALLER, installer_route=None):
        self.server.routes['/feed'] = Route(feed) if isinstance(feed, bytes) else feed
        self.server.routes['/Quillet-1.7.1.400-x64.msi'] = installer_route or Route(installer)

    def run(self, replay, env=None):
        run = Run(self.app, replay, env)
        run.wait()
        return run

    def outcome(self):
        return os.path.join(quillet_folder(), 'updates', 'outcome.txt')

    def kept_sequence(self):
        path = os.path.join(quillet_folder(), 'update-state.txt')
        if not os.path.exists(path):
            return None
        for line in open(path):
            if line.startswith('sequence '):
                return int(line.split()[1])
        return None

    def update_folders(self):
        updates = os.path.join(quillet_folder(), 'updates')
        return [d for d in os.listdir(updates)
                if os.path.isdir(os.path.join(updates, d))] if os.path.isdir(updates) else []


def refusal_cases(setup):
    """Each refusal keeps the installed version and says why in one line."""
    s = setup.server
    body = lambda **f: feed_body(s, INSTALLER, **f)
    crafted = lambda b, key='current': sign_feed(b, key, crafted=True)
    flipped = bytearray(INSTALLER)
    flipped[1000] ^= 0x01
    past = time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() - 60))
    cases = [
        ('an older feed replayed', dict(sequence=9), sign_feed(body(sequence='5')), None,
         "sequence is lower", False),
        ('an expired feed', {}, crafted(body(expires=past)), None, 'has expired', False),
        ('another channel', {}, crafted(body(channel='beta')), None, 'another channel', False),
        ('another product', {}, crafted(body(product='Quill')), None, 'another product', False),
        ('an unknown key', {}, crafted(body(), 'stranger'), None, 'unknown key', False),
        ('a byte of the feed changed', {},
         crafted(body()).replace(b'stable', b'stabla'), None, 'does not verify', False),
        ('no signature', {}, body(), None, 'no signature line', False),
        ('a flipped byte in the installer', {}, sign_feed(body()), Route(bytes(flipped)),
         'SHA-256 differs', True),
        ('a short body', {}, sign_feed(body()), Route(INSTALLER[:-10]), 'shorter than', True),
        ('a long body', {}, sign_feed(body()), Route(INSTALLER + b'extra'), 'longer than', True),
        ('an installer over plain HTTP elsewhere', {},
         crafted(body(**{'installer-url': 'http://updates.example/q.msi'})), None,
         'not HTTPS', False),
        ('a redirect away from HTTPS and the loopback address', {}, sign_feed(body(**{'installer-url': f'http://127.0.0.1:{s.port}/moved'})), None,
         'redirect leaves HTTPS', True),
    ]
    for name, prep, feed, installer_route, line, asks_installer in cases:
        setup.fresh(**prep)
        setup.serve(feed, installer_route=installer_route)
        s.routes['/moved'] = Route(b'', 302, {'Location': 'http://updates.example/q.msi'})
        run = setup.run([await_state('failed'), request_line('status')])
        final = (run.statuses() or [{}])[-1]
        check(name, isinstance(final, dict) and final.get('state') == 'failed', 'failed', final)
        lines = log_lines()
        check(name, any(line in l for l in lines), f'a log line with "{line}"', lines)
        check(name, not any('?' in l for l in lines), 'no query in the log', lines)
        asked = any(p.endswith('.msi') or p == '/moved' for p in s.paths())
        check(name, asked == asks_installer, 'asks for the installer' if asks_installer
              else 'never asks for the installer', s.paths())
        check(name, setup.update_folders() == [], 'no update folder left', setup.update_folders())
        check(name, not os.path.exists(setup.outcome()), 'nothing installed')
        if prep.get('sequence'):
            check(name, setup.kept_sequence() == prep['sequence'], 'the kept sequence unchanged',
                  setup.kept_sequence())


def install_cases(setup):
    s = setup.server

    # A valid update installs when Quillet ends, the outcome is reported at
    # the next start, and the sequence is raised.
    name = 'a valid update'
    setup.fresh(sequence=3)
    setup.serve(sign_feed(feed_body(s, INSTALLER, sequence='7')))
    run = setup.run([await_state('ready'), request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'ready' and
          final.get('version') == '1.7.1.400' and
          final.get('notes') == 'https://quillet.example/notes/1.7.1', 'ready, with version and notes',
          final)
    check(name, setup.kept_sequence() == 7, 'the sequence raised to 7', setup.kept_sequence())
    agents = {r['agent'] for r in s.requests}
    check(name, agents == {'Quillet/1.7.0+381'}, 'a user agent naming Quillet and its version',
          agents)
    sent = set()
    for r in s.requests:
        sent |= {h.lower() for h in r['headers']}
    check(name, not (sent - {'host', 'user-agent', 'accept', 'connection', 'cache-control',
                             'pragma', 'accept-encoding'}),
          'no other header (no cookie, no identifier)', sent)
    check(name, wait_until(lambda: os.path.exists(setup.outcome())), 'the helper reports')
    with open(setup.outcome()) as f:
        outcome = f.read()
    check(name, outcome == 'installed 1.7.1.400 0\n', 'installed', outcome)
    logs = glob.glob(os.path.join(quillet_folder(), 'logs', 'install-1.7.1.400.log'))
    text = open(logs[0]).read() if logs else ''
    check(name, 'write denied' in text and 'delete denied' in text,
          'msiexec ran with the installer held against writes and deletes', text)
    run = setup.run([request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and 'was installed' in (final.get('lastInstall') or ''),
          'the next start reports the outcome', final)
    check(name, any('The update to 1.7.1.400 was installed (msiexec 0).' in l for l in log_lines()),
          'the next start logs the outcome', log_lines())
    check(name, not os.path.exists(setup.outcome()), 'the outcome is taken once')

    # The check and the download need nothing of the window's thread: asked
    # for, then run while that thread is held, ready when it is free again.
    name = "while the window's thread is busy"
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    # The application gives up on the busy call after 5 s and asks for the
    # status 5.5 s later, which the window's thread answers once it is free.
    run = setup.run([request_line('check'), busy_line(14000), 'sleep 5500',
                     request_line('status')], {'QUILLET_TEST_MSIEXEC_EXIT': '1602'})
    statuses = run.statuses()
    check(name, statuses[:1] == [True], 'the check is taken', statuses)
    check(name, isinstance(statuses[-1], dict) and statuses[-1].get('state') == 'ready',
          'ready at the first answer after the busy call', statuses)

    # A feed signed with the offline backup key is taken as well.
    name = 'the backup key'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER), 'backup'))
    run = setup.run([await_state('ready'), request_line('status')],
                    {'QUILLET_TEST_MSIEXEC_EXIT': '1618'})
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'ready', 'ready', final)
    # Another installation running (1618): kept for a later end.
    check(name, wait_until(lambda: os.path.exists(setup.outcome())), 'the helper reports')
    run = setup.run([request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and
          'another installation was running' in (final.get('lastInstall') or ''),
          'busy: tried again later', final)

    # The installer replaced after Quillet verified it: the helper refuses.
    name = 'the installer replaced after verification'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    run = Run(setup.app, [await_state('ready'), 'sleep 3000'])
    check(name, wait_until(lambda: any('downloaded and verified' in l for l in log_lines())),
          'the download is verified')
    folders = setup.update_folders()
    if folders:
        msi = glob.glob(os.path.join(quillet_folder(), 'updates', folders[0], '*.msi'))
        with open(msi[0], 'r+b') as f:
            f.write(b'MZ evil')
    run.wait()
    check(name, wait_until(lambda: os.path.exists(setup.outcome())), 'the helper reports')
    outcome = open(setup.outcome()).read() if os.path.exists(setup.outcome()) else ''
    check(name, outcome.startswith('refused '), 'refused', outcome)
    run = setup.run([request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'failed' and
          final.get('reason') == 'install-refused' and
          'changed after it was checked' in (final.get('lastInstall') or ''),
          'reported failed at the next start', final)

    # msiexec fails: reported, the old version kept.
    name = 'msiexec failing'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    setup.run([await_state('ready')], {'QUILLET_TEST_MSIEXEC_EXIT': '1603'})
    check(name, wait_until(lambda: os.path.exists(setup.outcome())), 'the helper reports')
    run = setup.run([request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'failed' and
          final.get('reason') == 'install-failed' and
          'failed (msiexec 1603); the installed version is kept' in (final.get('lastInstall') or ''),
          'reported failed', final)

    # restartNow: Quillet ends in order, installs, and starts again.
    name = 'restartNow'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    run = Run(setup.app, [await_state('ready'), request_line('restartNow'), 'sleep 10000'])
    check(name, wait_until(lambda: any('downloaded and verified' in l for l in log_lines())),
          'ready')
    # The restarted Quillet inherits the replay's environment: it reads this.
    with open(run.replay, 'w') as f:
        f.write(request_line('status') + '\n')
    code = run.wait()
    check(name, code == 0, 'the first Quillet ends in order', code)
    check(name, wait_until(lambda: len(log_lines(' host: Quillet ')) >= 2 and
                           len([l for l in log_lines(' host: Quillet ends')]) >= 2, 90),
          'Quillet starts again and ends', log_lines(' host: '))
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and 'was installed' in (final.get('lastInstall') or ''),
          'the new start reports the install', final)

    # A copy unpacked from the zip reports the newer release, installs nothing.
    name = 'a portable copy'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    run = setup.run([await_state('portable'), 'sleep 1500', request_line('status')],
                    {'QUILLET_TEST_COPY': 'portable'})
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'portable' and
          final.get('version') == '1.7.1.400', 'portable, with the newer version', final)
    check(name, not any(p.endswith('.msi') for p in s.paths()), 'no download', s.paths())
    time.sleep(2)
    check(name, not os.path.exists(setup.outcome()), 'nothing installed')

    # A metered connection: the release is reported, not downloaded.
    name = 'a metered connection'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    run = setup.run([await_state('available'), request_line('status')],
                    {'QUILLET_TEST_METERED': '1'})
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'available', 'available', final)
    check(name, not any(p.endswith('.msi') for p in s.paths()), 'no download', s.paths())
    check(name, not os.path.exists(setup.outcome()), 'nothing installed')


def ready_cases(setup):
    """A verified update stays ready: a later check fetches nothing again and
    keeps it whatever it meets; the application's no is heard; a feed under
    a stolen key cannot lock out the backup key's recovery."""
    s = setup.server
    msi = '/Quillet-1.7.1.400-x64.msi'

    name = 'a ready update checked again'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    run = Run(setup.app, [await_state('ready'), request_line('check'), 'sleep 3000',
                          request_line('status'), 'sleep 3000', request_line('check'),
                          'sleep 3000', request_line('status')])
    check(name, wait_until(lambda: any('downloaded and verified already' in l
                                       for l in log_lines())),
          'the second check finds it downloaded', log_lines())
    # The next check meets a feed that is gone.
    s.routes['/feed'] = Route(b'gone', 404)
    run.wait()
    statuses = [x for x in run.statuses() if isinstance(x, dict)]
    check(name, [x.get('state') for x in statuses[-2:]] == ['ready', 'ready'],
          'ready after each check', statuses)
    check(name, s.paths().count(msi) == 1, 'the installer fetched once', s.paths())
    check(name, len(setup.update_folders()) == 1, 'one update folder',
          setup.update_folders())
    check(name, any('answered 404' in l for l in log_lines()), 'the failed check is logged',
          log_lines())
    check(name, wait_until(lambda: os.path.exists(setup.outcome())),
          'it installs when Quillet ends all the same')

    name = 'installOnExit false'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    no = 'quillet.update ' + encode(['installOnExit', False]).hex()
    run = setup.run([await_state('ready'), no, request_line('status')])
    statuses = run.statuses()
    check(name, True in statuses and isinstance(statuses[-1], dict) and
          statuses[-1].get('state') == 'ready' and statuses[-1].get('installOnExit') is False,
          'taken, and the status says so', statuses)
    time.sleep(3)
    check(name, not os.path.exists(setup.outcome()), 'nothing installed at the end')

    name = 'an elevated Quillet'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    setup.run([await_state('ready')], {'QUILLET_TEST_ELEVATED': '1'})
    check(name, any('Quillet runs elevated' in l for l in log_lines()), 'says why', log_lines())
    time.sleep(3)
    check(name, not os.path.exists(setup.outcome()), 'starts no install helper')

    name = 'a stolen key, then the backup key'
    setup.fresh(sequence=3)
    setup.serve(sign_feed(feed_body(s, INSTALLER, version='1.7.0.381',
                                    sequence='9223372036854775807')))
    setup.run([request_line('check'), 'sleep 3000', request_line('status')])
    check(name, setup.kept_sequence() == 9223372036854775807,
          "the stolen key's feed is authentic: its sequence is kept", setup.kept_sequence())
    setup.serve(sign_feed(feed_body(s, INSTALLER, sequence='1000'), 'backup'))
    run = setup.run([await_state('ready'), request_line('status')],
                    {'QUILLET_TEST_MSIEXEC_EXIT': '1602'})
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('state') == 'ready',
          "the backup key's feed is taken", final)
    check(name, not any('replayed' in l for l in log_lines()), 'not refused as replayed',
          log_lines())


def real_install_cases(setup):
    """One update through Windows Installer itself: an installed older release
    (the tests' link, packaged by packaging/build-packages) finds the newer
    one, which the system's msiexec installs over it; restartNow brings the
    installed copy back as the new version."""
    s = setup.server
    name = 'the real msiexec with restartNow'
    packaging = os.path.join(ARGS.source, 'packaging')
    env = {k: v for k, v in os.environ.items() if not k.startswith('QUILLET_SIGN_')}
    msis = {}
    for version in ('1.7.0.381', '1.7.1.400'):
        stage = os.path.join(ARGS.work, 'stage-' + version)
        shutil.copytree(setup.app, stage)
        subprocess.run(['python3', os.path.join(packaging, 'exe_version.py'),
                        os.path.join(stage, 'Quillet.exe'), '--set', version], check=True)
        out = os.path.join(ARGS.work, 'dist-' + version)
        subprocess.run([os.path.join(packaging, 'build-packages'), stage, out], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        msis[version] = glob.glob(os.path.join(out, '*.msi'))[0]
    with open(msis['1.7.1.400'], 'rb') as f:
        newer = f.read()
    setup.fresh()
    installed = os.path.join(os.path.dirname(quillet_folder()), 'Programs', 'Quillet')
    wine('msiexec', '/i', windows_path(msis['1.7.0.381']), '/qn', '/norestart')
    check(name, os.path.exists(os.path.join(installed, 'Quillet.exe')), 'the older release installed')
    s.routes['/feed'] = Route(sign_feed(feed_body(
        s, newer, **{'installer-url': f'http://127.0.0.1:{s.port}/Quillet-1.7.1.400-x64.msi'})))
    s.routes['/Quillet-1.7.1.400-x64.msi'] = Route(newer)
    # Windows Installer itself says that this copy is installed.
    # Started where the shortcut starts it: the folder Windows Installer
    # recorded, on drive C:.
    user = os.path.basename(os.path.dirname(os.path.dirname(os.path.dirname(quillet_folder()))))
    program = f'C:\\users\\{user}\\AppData\\Local\\Programs\\Quillet\\Quillet.exe'
    run = Run(installed, [await_state('ready'), request_line('restartNow'), 'sleep 10000'],
              {'QUILLET_TEST_COPY': 'system'}, stand_in_msiexec=False, program=program)
    check(name, wait_until(lambda: any('downloaded and verified' in l for l in log_lines()), 90),
          'ready', log_lines())
    with open(run.replay, 'w') as f:
        f.write(request_line('status') + '\n')
    check(name, run.wait() == 0, 'the older Quillet ends in order')
    check(name, wait_until(lambda: len(log_lines(' host: Quillet ends')) >= 2, 180),
          'Quillet starts again and ends', log_lines(' host: '))
    version = subprocess.run(['python3', os.path.join(packaging, 'exe_version.py'),
                              os.path.join(installed, 'Quillet.exe')],
                             capture_output=True, text=True).stdout.strip()
    check(name, version == '1.7.1.400', 'the installed copy is the new version', version)
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and
          'The update to 1.7.1.400 was installed (msiexec 0).' == final.get('lastInstall'),
          'the new start reports the install', final)
    restarted = [l for l in log_lines(' host: executable ')]
    check(name, restarted and restarted[-1].lower().endswith('programs\\quillet\\quillet.exe'),
          'the installed copy started again', restarted)
    msi_log = os.path.join(quillet_folder(), 'logs', 'install-1.7.1.400.log')
    check(name, os.path.exists(msi_log) and os.path.getsize(msi_log) > 0,
          "msiexec's verbose log in the log folder")
    wine('msiexec', '/x', windows_path(msis['1.7.1.400']), '/qn', '/norestart')


def network_cases(setup):
    s = setup.server

    name = 'a 404'
    setup.fresh()
    s.routes['/feed'] = Route(b'gone', 404)
    run = setup.run([await_state('failed'), request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('reason') == 'server',
          'failed with its code', final)
    check(name, any('answered 404' in l for l in log_lines()), 'the log names the status',
          log_lines())

    name = 'a 500 backs off and tries again'
    setup.fresh()
    s.routes['/feed'] = Route(b'oops', 500)
    setup.run([await_state('failed'), 'sleep 6000', request_line('status')])
    check(name, s.paths().count('/feed') >= 2, 'asked again after a while', s.paths())
    check(name, any('the next try is in' in l for l in log_lines()), 'says when it tries again',
          log_lines())

    name = 'Retry-After'
    setup.fresh()
    s.routes['/feed'] = Route(b'busy', 503, {'Retry-After': '3600'})
    setup.run([await_state('failed'), 'sleep 6000', request_line('status')])
    check(name, s.paths().count('/feed') == 1, 'not asked again before Retry-After', s.paths())
    check(name, any('the next try is in 3600 s' in l for l in log_lines()),
          'waits what the server asked', log_lines())

    name = 'a slow drip'
    setup.fresh()
    s.routes['/feed'] = Route(sign_feed(feed_body(s, INSTALLER)), drip=0.5)
    run = setup.run([await_state('checking'), request_line('status'), await_state('failed'),
                     request_line('status')])
    statuses = run.statuses()
    check(name, 'timeout' not in statuses, "the window's thread answers meanwhile", statuses)
    check(name, len(statuses) >= 2 and isinstance(statuses[1], dict) and
          statuses[1].get('state') == 'checking', 'checking while it drips', statuses)
    check(name, isinstance(statuses[-1], dict) and statuses[-1].get('state') == 'failed' and
          statuses[-1].get('reason') == 'too-slow', 'then gives up and backs off',
          statuses)

    name = 'a proxy that asks for credentials'
    setup.fresh()
    s.routes['/feed'] = Route(b'', 407, {'Proxy-Authenticate': 'Basic realm="corp"'})
    run = setup.run([await_state('failed'), request_line('status')])
    final = (run.statuses() or [{}])[-1]
    check(name, isinstance(final, dict) and final.get('reason') == 'proxy-credentials',
          'its own state', final)
    check(name, any('[proxy-credentials]' in l and 'answered 407' in l for l in log_lines()),
          'its own line', log_lines())

    name = 'http_proxy honoured'
    setup.fresh()
    proxy = Server()
    proxy.routes['/feed'] = Route(sign_feed(feed_body(s, INSTALLER, version='1.7.0.381')))
    # The mirror names a port nobody listens on: only the proxy answers.
    set_policy('UpdateFeedUrl', 'REG_SZ', 'http://127.0.0.1:9/feed')
    run = setup.run(['sleep 5000', request_line('status')],
                    {'http_proxy': f'http://127.0.0.1:{proxy.port}'})
    set_policy('UpdateFeedUrl', 'REG_SZ', f'http://127.0.0.1:{s.port}/feed')
    # Wine's WinHTTP sends the proxy the path alone; the host names the origin.
    check(name, any(r['proxied'] or r['headers'].get('Host') == '127.0.0.1:9'
                    for r in proxy.requests), 'the feed went through the proxy', proxy.requests)

    name = 'the policy off'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    set_policy('DisableUpdates', 'REG_DWORD', '1')
    # Told from the first answer on, before the first check was due.
    run = setup.run([request_line('status'), 'sleep 4000', request_line('status'),
                     request_line('check')])
    set_policy('DisableUpdates')
    statuses = run.statuses()
    check(name, len(statuses) == 3 and all(isinstance(status, dict) and
                                           status.get('state') == 'disabled'
                                           for status in statuses[:2]),
          'disabled', statuses)
    check(name, statuses[-1:] == [False], 'a check is not taken', statuses)
    check(name, s.connections == 0, 'no connection at all', s.connections)


def link_cases(setup):
    """Links in the updates folder (junctions or symbolic links; here Unix
    symbolic links, which Wine shows as links to folders). The old folders go
    at each start, even with updates off by policy, but a link is never
    followed: what it points at is not Quillet's, and nothing is written
    there."""
    s = setup.server
    updates = os.path.join(quillet_folder(), 'updates')
    kept = ['kept.txt', 'sub', os.path.join('sub', 'kept.txt')]

    def outside():
        target = tempfile.mkdtemp(dir=ARGS.work)
        os.makedirs(os.path.join(target, 'sub'))
        for name in kept[0], kept[2]:
            with open(os.path.join(target, name), 'w') as f:
                f.write("not Quillet's\n")
        return target

    def contents(target):
        found = []
        for folder, folders, files in os.walk(target):
            found += [os.path.relpath(os.path.join(folder, n), target) for n in folders + files]
        return sorted(found)

    def unlink_all():
        # shutil.rmtree refuses a link, and the next case starts clean.
        if os.path.islink(updates):
            os.unlink(updates)
        setup.fresh()

    # Where the link is made under updates ('' for updates itself), and
    # whether updates are on: then a feed offers a newer release, whose
    # download must not go through the link either (Windows removes the
    # link and makes a folder; Wine cannot remove it, and updates stay off).
    cases = [('the updates folder itself a link', '', False),
             ('an old folder that is a link', 'old', False),
             ('a link inside an old folder', os.path.join('1.7.1.400-0123abcd', 'inner'), False),
             ('the updates folder itself a link, updates on', '', True)]
    try:
        for name, where, on in cases:
            unlink_all()
            set_policy('DisableUpdates', None if on else 'REG_DWORD', '1')
            setup.serve(sign_feed(feed_body(s, INSTALLER)))
            target = outside()
            old = os.path.join(updates, '1.6.0.100-89abcdef')
            if where:
                os.makedirs(os.path.join(old, 'part'))
                with open(os.path.join(old, 'part', 'Quillet-1.6.0.100.msi'), 'wb') as f:
                    f.write(b'an old download')
                os.makedirs(os.path.dirname(os.path.join(updates, where)), exist_ok=True)
            else:
                os.makedirs(quillet_folder(), exist_ok=True)
            os.symlink(target, os.path.join(updates, where) if where else updates)
            run = setup.run(['sleep 4000', request_line('status')] if on else
                            [request_line('status')], {'QUILLET_TEST_MSIEXEC_EXIT': '1602'})
            final = (run.statuses() or [{}])[-1]
            check(name, isinstance(final, dict) and (on or final.get('state') == 'disabled'),
                  'Quillet ran' + ('' if on else ', updates off by policy'), final)
            check(name, contents(target) == sorted(kept),
                  "the link's target keeps what it held, and gains nothing", contents(target))
            if where:
                check(name, not os.path.exists(old), 'the plain old folder is gone',
                      os.listdir(updates))
    finally:
        set_policy('DisableUpdates')
        unlink_all()


def deadline_cases(setup):
    s = setup.server

    name = 'an installer that drips is given up when its deadline passes'
    setup.fresh()
    small = os.urandom(16 * 1024)
    # A byte every 0.2 s, each well inside the step timeout: only the
    # download's deadline (the grace and the signed size at the floor rate)
    # ends it.
    setup.serve(sign_feed(feed_body(s, small)), small, Route(small, drip=0.2))
    run = setup.run([await_state('downloading'), request_line('status'), await_state('failed'),
                     request_line('status')])
    statuses = [x for x in run.statuses() if isinstance(x, dict)]
    check(name, [x.get('state') for x in statuses[:1]] == ['downloading'],
          'downloading while it drips', statuses)
    check(name, statuses[-1:] and statuses[-1].get('state') == 'failed' and
          statuses[-1].get('reason') == 'too-slow', 'then given up as too slow', statuses)
    check(name, any('too slowly' in l for l in log_lines()), 'the log says why', log_lines())
    check(name, setup.update_folders() == [], 'no half download left', setup.update_folders())


# --- The automatic proxy script. ----------------------------------------------

INTERNET_SETTINGS = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'


class SilentServer:
    """Accepts connections and never answers: a proxy script that hangs."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(('127.0.0.1', 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.held, self.lock = [], threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            with self.lock:
                self.held.append(connection)

    def connections(self):
        with self.lock:
            return len(self.held)

    def close(self):
        self.socket.close()
        with self.lock:
            for connection in self.held:
                connection.close()


def set_proxy_script(url):
    """Names the automatic proxy script, as Internet Options does: the value
    AutoConfigURL and the connection settings that WinHTTP reads (version
    0x46, a counter, the flags "direct" and "script", no proxy, no bypass
    list, the script's address)."""
    connections = INTERNET_SETTINGS + r'\Connections'
    if url is None:
        wine('reg', 'delete', INTERNET_SETTINGS, '/v', 'AutoConfigURL', '/f')
        wine('reg', 'delete', connections, '/v', 'DefaultConnectionSettings', '/f')
        return
    wine('reg', 'add', INTERNET_SETTINGS, '/v', 'AutoConfigURL', '/t', 'REG_SZ', '/d', url, '/f')
    blob = struct.pack('<5I', 0x46, 1, 0x1 | 0x4, 0, 0) + struct.pack('<I', len(url)) + \
        url.encode() + bytes(32)
    wine('reg', 'add', connections, '/v', 'DefaultConnectionSettings', '/t', 'REG_BINARY', '/d',
         blob.hex(), '/f')


def windows_pid(since):
    """The Windows process id that the log's lines after the first `since`
    carry: "<time> <process> <thread> <level> <source>: <message>"."""
    path = os.path.join(quillet_folder(), 'logs', 'quillet.log')
    if not os.path.exists(path):
        return None
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().splitlines()[since:]
    for line in lines:
        parts = line.split(' ')
        if len(parts) > 2 and parts[1].isdigit():
            return parts[1]
    return None


def proxy_script_cases(setup):
    s = setup.server

    name = 'the proxy script sees scheme://host:port/ alone'
    setup.fresh()
    proxy = Server()
    proxy.routes['/feed'] = Route(sign_feed(feed_body(s, INSTALLER, version='1.7.0.381')))
    # The script sends the feed to the proxy only when it is handed no path
    # and no query; anything else goes to a port nobody listens on.
    s.routes['/proxy.pac'] = Route((
        'function FindProxyForURL(url, host) {\n'
        '  if (url == "http://127.0.0.1:9/" && host == "127.0.0.1")\n'
        f'    return "PROXY 127.0.0.1:{proxy.port}";\n'
        '  return "PROXY 127.0.0.1:9";\n'
        '}\n').encode(), headers={'Content-Type': 'application/x-ns-proxy-autoconfig'})
    set_policy('UpdateFeedUrl', 'REG_SZ', 'http://127.0.0.1:9/feed?token=secret')
    set_proxy_script(f'http://127.0.0.1:{s.port}/proxy.pac')
    try:
        run = setup.run(['sleep 6000', request_line('status')])
    finally:
        set_proxy_script(None)
        set_policy('UpdateFeedUrl', 'REG_SZ', f'http://127.0.0.1:{s.port}/feed')
    check(name, '/proxy.pac' in s.paths(), 'the script was fetched', s.paths())
    # Wine's WinHTTP sends the proxy the path alone; the host names the origin.
    check(name, any(r['path'].split('?')[0] == '/feed' and
                    (r['proxied'] or r['headers'].get('Host') == '127.0.0.1:9')
                    for r in proxy.requests),
          'the feed went through the proxy the script named', (proxy.requests, run.statuses()))


def session_end_cases(setup):
    s = setup.server

    name = 'the session ends while a check waits on a proxy script'
    setup.fresh()
    setup.serve(sign_feed(feed_body(s, INSTALLER)))
    script = SilentServer()
    set_proxy_script(f'http://127.0.0.1:{script.port}/proxy.pac')
    try:
        run = Run(setup.app, ['sleep 60000'])
        waiting = wait_until(lambda: script.connections() > 0, 30)
        check(name, waiting, 'the check asked for the proxy script')
        wait_until(lambda: windows_pid(0) is not None, 10)
        pid = windows_pid(0)
        check(name, pid is not None, "the log names Quillet's process")
        if waiting and pid is not None:
            sender = os.path.join(ARGS.build, 'tests', 'runner', 'session_end_sender.exe')
            started = time.time()
            subprocess.run([os.path.join(ARGS.build, 'wine-run'), windows_path(sender), pid,
                            'logoff'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60, check=False)
            # A bound that catches a hang, not a measurement: five seconds
            # for the whole ending, the sender's own start included.
            code = run.wait(max(0.0, started + 5 - time.time()))
            check(name, code == 0, 'Quillet ended within five seconds, in order', code)
        else:
            run.wait(5)
        ended = log_lines(' host: ')
        check(name, ended[-1:] and ended[-1].endswith('Quillet ends with exit code 0'),
              'the log was written to its end', ended[-3:])
    finally:
        set_proxy_script(None)
        script.close()


# --- The installer's signature: the helper run by itself. ----------------------

TINY_WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tiny" Language="1033" Version="1.0.0" Manufacturer="Test"
           UpgradeCode="3C1D53A6-58B4-4D59-9A37-2C5B0F1D7E01">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="t.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder"><Directory Id="D" Name="Tiny">
        <Component Id="C" Guid="3C1D53A6-58B4-4D59-9A37-2C5B0F1D7E02"><File Id="F" Source="a.txt"/></Component>
      </Directory></Directory>
    </Directory>
    <Feature Id="M" Level="1"><ComponentRef Id="C"/></Feature>
  </Product>
</Wix>
"""

PUBLISHER = 'Quillet Test Publisher'


def signed_installers(folder):
    """A tiny MSI, unsigned and signed (osslsigncode) by throwaway
    certificates of one test root: the publisher's, another publisher's, one
    naming the publisher as organisation only, and the publisher's with its
    signature altered."""
    def run(*command):
        return subprocess.run(command, cwd=folder, check=True, capture_output=True)
    with open(os.path.join(folder, 'tiny.wxs'), 'w') as f:
        f.write(TINY_WXS)
    with open(os.path.join(folder, 'a.txt'), 'w') as f:
        f.write('tiny\n')
    run('wixl', '-o', 'unsigned.msi', 'tiny.wxs')
    with open(os.path.join(folder, 'ext.cnf'), 'w') as f:
        f.write('[code_signing]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n'
                'extendedKeyUsage = codeSigning\n')
    run('openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'root.key',
        '-out', 'root.pem', '-days', '2', '-subj', '/CN=Quillet test root',
        '-addext', 'basicConstraints=critical,CA:TRUE',
        '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    subjects = {'publisher': f'/CN={PUBLISHER}/O={PUBLISHER}',
                'other': '/CN=Another Publisher/O=Another Publisher',
                'organisation': f'/CN=Quillet code signing/O={PUBLISHER}'}
    for name, subject in subjects.items():
        run('openssl', 'req', '-new', '-newkey', 'rsa:2048', '-nodes', '-keyout', name + '.key',
            '-subj', subject, '-out', name + '.csr')
        run('openssl', 'x509', '-req', '-in', name + '.csr', '-CA', 'root.pem', '-CAkey', 'root.key',
            '-CAcreateserial', '-days', '2', '-extfile', 'ext.cnf', '-extensions', 'code_signing',
            '-out', name + '.pem')
        run('osslsigncode', 'sign', '-certs', name + '.pem', '-key', name + '.key', '-h', 'sha256',
            '-n', 'Tiny', '-in', 'unsigned.msi', '-out', name + '.msi')
    # One byte of the signer's signature value changed (the last OCTET STRING
    # of the PKCS#7 blob): the signature no longer verifies, though the
    # certificate and the file are the same.
    run('osslsigncode', 'extract-signature', '-in', 'publisher.msi', '-out', 'publisher.p7')
    parsed = run('openssl', 'asn1parse', '-inform', 'DER', '-in', 'publisher.p7').stdout.decode()
    value = [line for line in parsed.splitlines() if 'OCTET STRING' in line and 'l= 256' in line]
    with open(os.path.join(folder, 'publisher.p7'), 'rb') as f:
        blob = f.read()
    offset, header = value[-1].split(':')[0].strip(), value[-1].split('hl=')[1].split()[0]
    signature = blob[int(offset) + int(header):][:256]
    with open(os.path.join(folder, 'publisher.msi'), 'rb') as f:
        data = bytearray(f.read())
    at = data.find(signature)
    data[at + 100] ^= 0xff
    with open(os.path.join(folder, 'altered.msi'), 'wb') as f:
        f.write(data)
    return {name: os.path.join(folder, name + '.msi')
            for name in ('unsigned', 'publisher', 'other', 'organisation', 'altered')}


def run_helper(folder, installer, publisher, env=None):
    """Runs a copy of the tests' helper in `folder` over `installer`, with the
    stand-in msiexec; the outcome file's text and the install log's."""
    helper = os.path.join(folder, 'QuilletUpdateHelper.exe')
    shutil.copy(os.path.join(ARGS.test_link, 'QuilletUpdateHelper.exe'), helper)
    with open(installer, 'rb') as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    outcome, log = os.path.join(folder, 'outcome.txt'), os.path.join(folder, 'install.log')
    arguments = ['--wait', '0', '0', '--installer', windows_path(installer), '--sha256', digest,
                 '--version', '1.7.1.400', '--log', windows_path(log),
                 '--outcome', windows_path(outcome)]
    if publisher is not None:
        arguments += ['--publisher', publisher]
    full_env = dict(os.environ)
    full_env['QUILLET_TEST_MSIEXEC'] = windows_path(os.path.join(ARGS.test_link,
                                                                 'msiexec_stand_in.exe'))
    full_env.update(env or {})
    subprocess.run([os.path.join(ARGS.build, 'wine-run'), windows_path(helper), *arguments],
                   env=full_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=120, check=False)

    def read(path):
        if not os.path.exists(path):
            return None
        with open(path, encoding='utf-8') as f:
            return f.read()
    return read(outcome), read(log)


def signature_cases(setup):
    """The second key: given a publisher, the helper hands msiexec only an
    installer whose Authenticode signature verifies and names that publisher.
    Wine's WinVerifyTrust checks the signer's signature but neither an MSI's
    content nor (as measured here) that the chain ends in a trusted root, so
    these cases show the refusals and the name's comparison; that only a
    chain to a trusted root passes, only Windows shows."""
    folder = os.path.join(ARGS.work, 'signature é')
    os.makedirs(folder)
    msis = signed_installers(folder)
    ran = 'stand-in msiexec /i /qn /norestart /l*v\nwrite denied\ndelete denied\n'
    installed, refused = 'installed 1.7.1.400 0\n', 'untrusted 1.7.1.400 0\n'
    quoted = f'"{PUBLISHER}"'
    cases = [
        ('no publisher: the digest alone', 'unsigned', None, installed, ran),
        ('an unsigned installer', 'unsigned', PUBLISHER, refused,
         f'The installer is refused: it carries no signature, and only one by {quoted} installs.\n'),
        ('signed by another publisher', 'other', PUBLISHER, refused,
         f'The installer is refused: it is signed by "Another Publisher", not by {quoted}.\n'),
        ('the publisher as organisation only', 'organisation', PUBLISHER, refused,
         f'The installer is refused: it is signed by "Quillet code signing", not by {quoted}.\n'),
        ('a signature altered', 'altered', PUBLISHER, refused,
         'The installer is refused: its signature does not verify, and only a valid one by '
         f'{quoted} installs.\n'),
        ("the publisher's signature", 'publisher', PUBLISHER, installed, ran),
    ]
    for name, msi, publisher, outcome, log in cases:
        got_outcome, got_log = run_helper(tempfile.mkdtemp(dir=folder), msis[msi], publisher)
        check(name, got_outcome == outcome, f'the outcome {outcome.strip()}', got_outcome)
        # A refusal's line is all the log holds: msiexec, which would write
        # over it, never ran.
        check(name, got_log == log, 'the log: ' + log.strip(), got_log)

    # Libraries planted beside the helper under the names it loads late are
    # never loaded, even where Wine is told to prefer a library it finds over
    # its own, as Windows does for these (they are no KnownDLLs).
    name = 'libraries planted beside the helper'
    run = tempfile.mkdtemp(dir=folder)
    for planted in ('bcrypt.dll', 'wintrust.dll', 'crypt32.dll'):
        shutil.copy(os.path.join(ARGS.build, 'tests', 'update', 'planted', 'planted.dll'),
                    os.path.join(run, planted))
    mark = os.path.join(run, 'planted-loaded')
    got_outcome, got_log = run_helper(run, msis['publisher'], PUBLISHER,
                                      {'WINEDLLOVERRIDES': 'bcrypt,wintrust,crypt32=n,b',
                                       'QUILLET_TEST_PLANTED_MARK': windows_path(mark)})
    check(name, not os.path.exists(mark), 'no planted library loaded')
    check(name, (got_outcome, got_log) == (installed, ran),
          "the system's libraries checked the installer, and it installed",
          (got_outcome, got_log))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--keys', required=True)
    parser.add_argument('--test-link', required=True)
    parser.add_argument('--only', default='')
    ARGS = parser.parse_args()
    for name in ('build', 'source', 'keys', 'test_link'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    ARGS.work = tempfile.mkdtemp(prefix='quillet-update-e2e-')

    # A copy of the staged program with the tests' links in place.
    app = os.path.join(ARGS.work, 'app')
    shutil.copytree(os.path.join(ARGS.build, 'app'), app)
    for name in ('Quillet.exe', 'QuilletUpdateHelper.exe'):
        shutil.copy(os.path.join(ARGS.test_link, name), os.path.join(app, name))

    server = Server()
    # The administrator's mirror is where the tests' feed comes from.
    set_policy('UpdateFeedUrl', 'REG_SZ', f'http://127.0.0.1:{server.port}/feed')
    setup = Setup(server, app)
    try:
        for group in (refusal_cases, install_cases, ready_cases, network_cases, link_cases,
                      real_install_cases, signature_cases, deadline_cases,
                      proxy_script_cases, session_end_cases):
            if ARGS.only and ARGS.only not in group.__name__:
                continue
            print(f'-- {group.__name__}', flush=True)
            group(setup)
    finally:
        set_policy('UpdateFeedUrl')
        set_policy('DisableUpdates')
        set_proxy_script(None)
    if FAILURES:
        print(f'{len(FAILURES)} check(s) failed:')
        for failure in FAILURES:
            print('  ' + failure)
        return 1
    shutil.rmtree(ARGS.work, ignore_errors=True)
    print('update_e2e_test: every case passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
