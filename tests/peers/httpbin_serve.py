"""httpbin on 127.0.0.1 on a port the kernel picks, for the peer harness.

Usage: /usr/bin/python3 httpbin_serve.py PORT_FILE

Writes the port to PORT_FILE (whole, by a rename) once it listens, then
serves until SIGTERM. Run it with Debian's /usr/bin/python3, which sees the
python3-httpbin package.
"""
import os
import signal
import sys

from httpbin import app
from werkzeug.serving import make_server


def main():
    port_file = sys.argv[1]
    server = make_server("127.0.0.1", 0, app, threaded=True)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_port)
    os.rename(tmp, port_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
