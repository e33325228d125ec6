"""A throwaway FTP server on 127.0.0.1 for the update tests (pyftpdlib).

--tls DIR makes a CA and a server certificate for 127.0.0.1 in DIR (ca.pem,
server.pem, server.key) and requires explicit TLS on both channels.
--cut-after N aborts every download after N bytes, as a dropped line would.
The chosen port is written to --port-file once the server listens.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def make_certificates(folder):
    from OpenSSL import crypto

    def key():
        k = crypto.PKey()
        k.generate_key(crypto.TYPE_RSA, 2048)
        return k

    def cert(subject_cn, issuer, issuer_key, public_key, serial, extensions):
        c = crypto.X509()
        c.set_version(2)
        c.get_subject().CN = subject_cn
        c.set_serial_number(serial)
        c.gmtime_adj_notBefore(-3600)
        c.gmtime_adj_notAfter(86400)
        c.set_issuer(issuer.get_subject() if issuer else c.get_subject())
        c.set_pubkey(public_key)
        c.add_extensions(extensions)
        c.sign(issuer_key, "sha256")
        return c

    ca_key = key()
    ca = cert("QuorVane test CA", None, ca_key, ca_key, 1,
              [crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
               crypto.X509Extension(b"keyUsage", True, b"keyCertSign, cRLSign")])
    server_key = key()
    server = cert("127.0.0.1", ca, ca_key, server_key, 2,
                  [crypto.X509Extension(b"basicConstraints", True, b"CA:FALSE"),
                   crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1, DNS:localhost")])
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    write("ca.pem", crypto.dump_certificate(crypto.FILETYPE_PEM, ca))
    write("server.pem", crypto.dump_certificate(crypto.FILETYPE_PEM, server))
    write("server.key", crypto.dump_privatekey(crypto.FILETYPE_PEM, server_key))


class CutFile:
    """A file whose reading fails after a number of bytes."""

    def __init__(self, f, limit):
        self._f = f
        self._left = limit
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        if self._left <= 0:
            raise OSError("line dropped")
        data = self._f.read(min(n, self._left) if n >= 0 else self._left)
        self._left -= len(data)
        return data

    def close(self):
        self.closed = True
        self._f.close()

    def __getattr__(self, name):
        return getattr(self._f, name)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--tls")
    p.add_argument("--cut-after", type=int)
    a = p.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elr")
    if a.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        make_certificates(a.tls)
        handler = TLS_FTPHandler
        handler.certfile = os.path.join(a.tls, "server.pem")
        handler.keyfile = os.path.join(a.tls, "server.key")
        handler.tls_control_required = True
        handler.tls_data_required = True
        # FTP clients resume the control channel's TLS session on the data
        # channel; the server's session cache needs an id context for that.
        from OpenSSL import SSL
        ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
        ctx.set_options(SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_TLSv1 | SSL.OP_NO_TLSv1_1)
        ctx.use_certificate_chain_file(handler.certfile)
        ctx.use_privatekey_file(handler.keyfile)
        ctx.set_session_id(b"quorvane-test")
        handler.ssl_context = ctx

        # Clients such as libcurl start TLS on the data connection as soon as
        # it is open, before the transfer command; let that handshake run
        # instead of taking the early bytes for a hang-up.
        from pyftpdlib.handlers import TLS_DTPHandler

        class EarlyHandshakeDTP(TLS_DTPHandler):
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        handler.dtp_handler = EarlyHandshakeDTP
    else:
        handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    if a.cut_after is not None:
        limit = a.cut_after

        class CutFS(AbstractedFS):
            def open(self, filename, mode):
                return CutFile(super().open(filename, mode), limit)

        handler.abstracted_fs = CutFS
        handler.use_sendfile = False

    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, a.port_file)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
