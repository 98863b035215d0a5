#!/usr/bin/env python3
"""pCloud's endpoints as the engine's sign-in reaches them, on 127.0.0.1.

usage: pcloud_tls_provider.py CERT KEY

The authorization endpoint (plain HTTP) consents at once and redirects with a code and the account's
API host, hostname=127.0.0.1:<TLS port>, as pCloud does. The engine then exchanges the code at
https://<hostname>/oauth2_token, served here over TLS with CERT. Prints "PORTS <http> <tls>" once
both listen, then serves until it is ended.
"""
import http.server
import json
import ssl
import sys
import threading
import urllib.parse

CODE = "tls-code"


class Provider(http.server.BaseHTTPRequestHandler):
    tls_port = 0

    def log_message(self, *args):
        pass

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        back = query["redirect_uri"][0] + "?" + urllib.parse.urlencode(
            {"code": CODE, "state": query["state"][0], "hostname": "127.0.0.1:%d" % Provider.tls_port}
        )
        self.send_response(302)
        self.send_header("Location", back)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        form = urllib.parse.parse_qs(self.rfile.read(int(self.headers.get("Content-Length", 0))).decode())
        ok = self.path == "/oauth2_token" and form.get("code") == [CODE]
        answer = {"access_token": "pcloud-access", "token_type": "bearer", "uid": 1} if ok else {"error": "invalid_grant"}
        data = json.dumps(answer).encode()
        self.send_response(200 if ok else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


plain = http.server.HTTPServer(("127.0.0.1", 0), Provider)
secure = http.server.HTTPServer(("127.0.0.1", 0), Provider)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
Provider.tls_port = secure.server_address[1]
threading.Thread(target=secure.serve_forever, daemon=True).start()
print("PORTS %d %d" % (plain.server_address[1], Provider.tls_port), flush=True)
plain.serve_forever()
