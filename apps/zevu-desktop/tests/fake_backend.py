#!/usr/bin/env python3
"""A stand-in for the backend in the shell's tests.

Writes its arguments to standard error and one CRLF line to standard output,
then serves HTTP on 127.0.0.1:$FAKE_BACKEND_PORT (21820 by default):
/health answers 200 (mode "ok"), 503 ("unavailable"), or never ("never":
connections are accepted and left unanswered). Mode "exit" ends with status
3 after half a second. FAKE_BACKEND_CHILD=1 starts a helper process in the
same process group, as a backend's own children would be.
"""
import base64, hashlib, os, signal, socket, subprocess, sys, threading, time

mode = os.environ.get("FAKE_BACKEND_MODE", "ok")
port = int(os.environ.get("FAKE_BACKEND_PORT", "21820"))
sys.stderr.write("fake backend args: %s\n" % " ".join(sys.argv[1:]))
sys.stderr.flush()
sys.stdout.write("fake backend stdout line\r\n")
sys.stdout.write("last line without end")
sys.stdout.flush()
if os.environ.get("FAKE_BACKEND_TERM_FILE"):
    def on_term(*_):
        with open(os.environ["FAKE_BACKEND_TERM_FILE"], "w") as f:
            f.write("SIGTERM\n")
        os._exit(0)
    signal.signal(signal.SIGTERM, on_term)
if os.environ.get("FAKE_BACKEND_IGNORE_TERM"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.environ.get("FAKE_BACKEND_CHILD"):
    subprocess.Popen(["sleep", "300"])
if mode == "exit":
    time.sleep(0.5)
    sys.exit(3)
delay = float(os.environ.get("FAKE_BACKEND_DELAY_MS", "0")) / 1000
time.sleep(delay)

s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(16)
held = []

def serve(c):
    data = b""
    while b"\r\n\r\n" not in data:
        d = c.recv(4096)
        if not d:
            c.close()
            return
        data += d
    head = data.decode(errors="replace")
    lines = head.split("\r\n")
    sys.stderr.write("request: %s origin=%s\n" % (lines[0], [l for l in lines if l.lower().startswith("origin:")]))
    sys.stderr.flush()
    if mode == "never":
        held.append(c)
        return
    if "upgrade: websocket" in head.lower():
        key = [l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:")][0]
        acc = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        c.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %s\r\n\r\n" % acc).encode())
        held.append(c)
        return
    status = "503 Service Unavailable" if mode == "unavailable" else "200 OK"
    c.sendall(("HTTP/1.1 %s\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
               "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n{\"status\":\"up\"}" % status).encode())
    c.close()

while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
