"""The signing script of the build (tools/sign.sh) on copies of the built
files: a throwaway certificate authority, a code-signing certificate and a
time-stamp authority made with openssl, the signatures checked with
osslsigncode verify against that authority.

The time-stamp authority is `openssl ts -reply` behind a local HTTP server,
so that the path with QUORVEL_SIGN_TIMESTAMP_URL is signed and verified
without a network.
"""
import argparse
import http.server
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN = os.path.join(ROOT, "tools", "sign.sh")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from winelib import Checks  # noqa: E402  (the Wine tests' checks, no Wine needed)

EXTENSIONS = """
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Quorvel Test CA
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TSA_CONFIG = """
[tsa]
default_tsa = tsa1
[tsa1]
serial = {dir}/tsa.serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
certs = {dir}/ca.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True)


def make_authority(folder, password):
    """ca.pem, sign.pfx (signer with the chain, under the password) and the
    time-stamp authority's tsa.pem/tsa.key, all under the one authority;
    other.pem is an unrelated authority."""
    os.makedirs(folder)
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(EXTENSIONS)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-config", "ext.cnf", "-extensions", "ca", cwd=folder)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other.pem",
            "-days", "2", "-subj", "/CN=Some Other CA", cwd=folder)
    for name, subject in (("signer", "/CN=Quorvel Test Signer"), ("tsa", "/CN=Quorvel Test TSA")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", subject, cwd=folder)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "2", "-extfile", "ext.cnf", "-extensions", name, cwd=folder)
    with open(os.path.join(folder, "pfx.pass"), "w") as f:
        f.write(password)
    openssl("pkcs12", "-export", "-out", "sign.pfx", "-inkey", "signer.key", "-in", "signer.pem",
            "-certfile", "ca.pem", "-passout", "file:pfx.pass", cwd=folder)
    os.remove(os.path.join(folder, "pfx.pass"))
    with open(os.path.join(folder, "tsa.serial"), "w") as f:
        f.write("01\n")
    with open(os.path.join(folder, "tsa.cnf"), "w") as f:
        f.write(TSA_CONFIG.format(dir=folder))


def start_time_stamp_server(folder):
    """An RFC 3161 server on 127.0.0.1: each request is answered by
    openssl ts -reply.  Returns (server, URL)."""
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers["Content-Length"]))
            with lock, tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "query"), "wb") as f:
                    f.write(query)
                subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(folder, "tsa.cnf"),
                                "-queryfile", "query", "-out", "reply"], cwd=work, capture_output=True)
                reply = open(os.path.join(work, "reply"), "rb").read() if os.path.exists(
                    os.path.join(work, "reply")) else b""
            self.send_response(200 if reply else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def verify(path, ca, tsa_ca=None):
    command = ["osslsigncode", "verify", "-CAfile", ca, "-in", path]
    if tsa_ca:
        command[2:2] = ["-TSA-CAfile", tsa_ca]
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def signed_ok(code, out):
    return code == 0 and "Signature verification: ok" in out and "Subject: /CN=Quorvel Test Signer" in out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--windows-build", required=True)
    args = parser.parse_args()
    built = [os.path.join(args.dist, name) for name in ("Quorvel.exe", "Vantrel.dll", "QuorvelProbe.exe")]
    built += [os.path.join(args.windows_build, "Quorvel.msi"),
              os.path.join(args.windows_build, "installer", "QuorvelSetup.dll")]
    t = Checks("signing")
    root = tempfile.mkdtemp(prefix="quorvel-sign-")
    password = "pw-" + secrets.token_hex(12)
    authority = os.path.join(root, "authority")
    make_authority(authority, password)
    ca = os.path.join(authority, "ca.pem")
    server, url = start_time_stamp_server(authority)
    with open(os.path.join(root, "password.txt"), "w") as f:
        f.write(password + "\n")

    # osslsigncode behind a wrapper that records its command lines.
    wrapper_bin = os.path.join(root, "bin")
    os.makedirs(wrapper_bin)
    argv_log = os.path.join(root, "osslsigncode.argv")
    with open(os.path.join(wrapper_bin, "osslsigncode"), "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\nexec "%s" "$@"\n' % (argv_log, shutil.which("osslsigncode")))
    os.chmod(os.path.join(wrapper_bin, "osslsigncode"), 0o755)

    pfx = os.path.join(authority, "sign.pfx")
    cases = [
        # name, environment, exit code, signed, time stamp
        ("the password in the environment", {"QUORVEL_SIGN_PFX": pfx, "QUORVEL_SIGN_PASSWORD": password}, 0, True,
         False),
        ("the password in a file", {"QUORVEL_SIGN_PFX": pfx,
                                    "QUORVEL_SIGN_PASSWORD_FILE": os.path.join(root, "password.txt")}, 0, True, False),
        ("with a time stamp", {"QUORVEL_SIGN_PFX": pfx, "QUORVEL_SIGN_PASSWORD": password,
                               "QUORVEL_SIGN_TIMESTAMP_URL": url}, 0, True, True),
        ("a wrong password", {"QUORVEL_SIGN_PFX": pfx, "QUORVEL_SIGN_PASSWORD": password + "x"}, 1, False, False),
        ("no certificate", {"QUORVEL_SIGN_PASSWORD": password}, 2, False, False),
    ]
    signed_sample = None
    for index, (name, extra, expected, signed, stamped) in enumerate(cases):
        folder = os.path.join(root, "case%d" % index)
        temp = os.path.join(folder, "tmp")
        os.makedirs(temp)
        files = []
        for path in built:
            shutil.copy(path, folder)
            files.append(os.path.join(folder, os.path.basename(path)))
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_SIGN_")}
        env.update(extra)
        env["PATH"] = wrapper_bin + os.pathsep + env["PATH"]
        env["TMPDIR"] = temp
        if os.path.exists(argv_log):
            os.remove(argv_log)
        result = subprocess.run(["bash", SIGN] + files, env=env, capture_output=True, text=True)
        output = result.stdout + result.stderr
        t.check(result.returncode == expected, "%s: sign.sh ends with %d" % (name, expected),
                "(got %d: %s)" % (result.returncode, output[-400:]))
        t.check(password not in output, "%s: the password is not printed" % name)
        argv = open(argv_log).read() if os.path.exists(argv_log) else ""
        t.check(password not in argv and ("-readpass" in argv or expected == 2),
                "%s: the password is not on osslsigncode's command line" % name, argv[:300])
        leftovers = [os.path.join(d, f) for d, _, fs in os.walk(temp) for f in fs]
        t.check(leftovers == [], "%s: no temporary file is left" % name, leftovers)
        for path, original in zip(files, built):
            base = os.path.basename(path)
            code, out = verify(path, ca, ca if stamped else None)
            if signed:
                t.check(signed_ok(code, out), "%s: %s verifies against the test authority" % (name, base),
                        out[-600:])
                if stamped:
                    t.check("Timestamp Server Signature verification: ok" in out,
                            "%s: %s carries a verified time stamp" % (name, base), out[-600:])
                else:
                    t.check("Timestamp is not available" in out, "%s: %s has no time stamp" % (name, base))
            else:
                with open(path, "rb") as a, open(original, "rb") as b:
                    t.check(a.read() == b.read(), "%s: %s is left as it was" % (name, base))
        if name == "no certificate":
            t.check("nothing signed" in output, "no certificate: sign.sh says that nothing is signed", output)
        if signed and signed_sample is None:
            signed_sample = files[0]

    # What osslsigncode verify rejects: an unsigned file, another authority,
    # a changed byte.
    code, out = verify(built[0], ca)
    t.check(code != 0, "verify: the unsigned Quorvel.exe is rejected", out[-300:])
    code, out = verify(signed_sample, os.path.join(authority, "other.pem"))
    t.check(code != 0, "verify: a signature checked against another authority is rejected", out[-300:])
    with open(signed_sample, "r+b") as f:
        data = bytearray(f.read())
        data[len(data) // 2] ^= 0xFF
        f.seek(0)
        f.write(data)
    code, out = verify(signed_sample, ca)
    t.check(code != 0, "verify: a signed Quorvel.exe with one byte changed is rejected", out[-300:])

    server.shutdown()
    shutil.rmtree(root, ignore_errors=True)
    t.finish()


if __name__ == "__main__":
    main()
