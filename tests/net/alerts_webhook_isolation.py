#!/usr/bin/env python3
"""Three webhooks side by side, on loopback receivers (Python's standard library): one takes
connections and never answers, one takes every alert (200), one refuses them (404). The live
one gets each alert as soon as the silent one is first asked for it (nothing waits for the
silent one's timeouts); the refusing one is asked once per alert (a wrong address stays
wrong); and the tokens in the webhook addresses (user part, path, query) appear in no line
of the console or the event log, though the silent one's alerts are dropped and logged.

usage: alerts_webhook_isolation.py VELKANTOR_BINARY VELKANTOR_SIM_BINARY
"""
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

from alerts_common import Processes, prepare_station, start_board, wait_for

SECRETS = ("SECRETUSER", "SECRETPASS", "SECRETPATH", "SECRETQUERY", "SECRETFRAGMENT")


class Receiver(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, status):
        super().__init__(("127.0.0.1", 0), Handler)
        self.status = status  # None: never answers
        self.received = []  # (monotonic time, alert JSON) of every POST, tries included
        self.lock = threading.Lock()
        self.release = threading.Event()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def arrivals(self):
        """{alert JSON: [arrival times]}"""
        with self.lock:
            out = {}
            for at, key in self.received:
                out.setdefault(key, []).append(at)
            return out


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        server = self.server
        with server.lock:
            server.received.append((time.monotonic(),
                                    json.dumps(json.loads(body), sort_keys=True)))
        if server.status is None:
            server.release.wait(120)
            return
        self.send_response(server.status)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    program, sim_program = (os.path.abspath(p) for p in sys.argv[1:3])
    silent, live, refusing = Receiver(None), Receiver(200), Receiver(404)
    port = lambda r: r.server_address[1]
    silent_url = ("http://SECRETUSER:SECRETPASS@127.0.0.1:%d/hook/SECRETPATH?token=SECRETQUERY"
                  "#SECRETFRAGMENT" % port(silent))
    live_url = "http://127.0.0.1:%d/api/webhook/SECRETPATH" % port(live)
    refusing_url = "http://127.0.0.1:%d/hook?key=SECRETQUERY" % port(refusing)
    try:
        with tempfile.TemporaryDirectory() as folder, Processes() as processes:
            station = os.path.join(folder, "station")
            prepare_station(program, station)
            # The silent one first: a single sender would make the others wait for it.
            with open(os.path.join(station, "network.ini"), "w") as f:
                f.write("[alerts]\nwebhook = %s, %s\nwebhook_timeout = 2\n"
                        % (silent_url, refusing_url))
            _, device = start_board(processes, sim_program)
            seconds = 30
            velkantor = processes.start([program, "--headless", "--station", station, "--port",
                                         device, "--for", str(seconds), "--webhook", live_url],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

            def quake_told():
                types = [json.loads(k)["type"] for k in live.arrivals()]
                return types.count("event_end") >= 2
            wait_for(quake_told, 60, "the quake's alerts at the live webhook")
            output, _ = velkantor.communicate(timeout=seconds + 60)
            assert velkantor.returncode == 0, output

            at_live, at_silent, at_refusing = live.arrivals(), silent.arrivals(), refusing.arrivals()
            assert len(at_live) >= 5, at_live  # two starts, an alarm, two ends
            # A 404 is not tried again.
            assert set(at_refusing) == set(at_live), (at_refusing, at_live)
            assert all(len(t) == 1 for t in at_refusing.values()), at_refusing
            for key, times in at_live.items():
                assert len(times) == 1, (key, times)
                # Each address has its own sender: the live and the refusing one get every
                # alert together, never behind the silent one's tries of it (one sender for
                # all would put 9 s of them before the others for each alert).
                assert abs(times[0] - at_refusing[key][0]) < 1.5, (key, times, at_refusing[key])
                if key in at_silent:
                    assert times[0] < at_silent[key][0] + 1.5, (key, times, at_silent[key])
            first = min(at_live, key=lambda k: at_live[k][0])
            assert abs(at_live[first][0] - at_silent[first][0]) < 1.5, (at_live, at_silent)
            # The silent one: a few tries each, then given up with a line.
            assert all(len(t) <= 3 for t in at_silent.values()), at_silent

            log = open(os.path.join(station, "evtfile.dat"), errors="replace").read()
            for where, text in (("console", output), ("event log", log)):
                lines = [line for line in text.splitlines() if any(s in line for s in SECRETS)]
                assert not lines, (where, lines)
            # The addresses are named by scheme, host and port: at the start, and in the
            # lines of the alerts dropped.
            for where, text in (("console", output), ("event log", log)):
                for r in (silent, live, refusing):
                    started = r"Webhook alerts to http://127\.0\.0\.1:%d\r?$" % port(r)
                    assert re.search(started, text, re.M), (where, text)
                assert "Alerts: webhook http://127.0.0.1:%d failed 3 times" % port(silent) in text, \
                    (where, text)
                assert ("Alerts: webhook http://127.0.0.1:%d refused the event alert (HTTP status "
                        "404)" % port(refusing)) in text, (where, text)
            print("webhooks:", len(at_live), "alerts at the live one, in step with the silent one;",
                  "no token in any log")
    finally:
        for r in (silent, live, refusing):
            r.release.set()
            r.shutdown()


if __name__ == "__main__":
    main()
