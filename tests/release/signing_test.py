#!/usr/bin/env python3
"""scripts/sign-windows, as scripts/release uses it, on the built Windows program.

Makes a throwaway code-signing certificate with openssl, signs a copy of the executable with it
and checks the signature with osslsigncode's own verification; checks too that without a
certificate, with a wrong password or with a time-stamping server out of reach the file is left
as it was and the script says so plainly.

    tests/release/signing_test.py build/windows/Quillmere.exe

Prints GoogleTest-style lines, so that scripts/test counts the cases like any other suite.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIGN = os.path.join(ROOT, "scripts", "sign-windows")
PASSWORD = "throwaway pass"


class Failed(Exception):
    pass


def run(command, env=None):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                          text=True)


def make_certificate(folder):
    """A self-signed certificate for code signing, and its key, as PEM and as PKCS#12."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    p12 = os.path.join(folder, "maker.p12")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                "-out", cert, "-days", "2", "-subj", "/CN=Quillmere throwaway signer",
                "-addext", "extendedKeyUsage=codeSigning",
                "-addext", "keyUsage=digitalSignature"])
    if made.returncode != 0:
        raise Failed("openssl could not make the certificate:\n" + made.stdout)
    packed = run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                  "-passout", "pass:" + PASSWORD])
    if packed.returncode != 0:
        raise Failed("openssl could not pack the certificate:\n" + packed.stdout)
    return cert, p12


def sign(copy, **settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLMERE_SIGN_")}
    env.update(settings)
    return run([SIGN, copy], env)


def verify(copy, cert):
    return run(["osslsigncode", "verify", "-in", copy, "-CAfile", cert])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case_signed_verifies(work, program, cert, p12):
    copy = os.path.join(work, "Quillmere.exe")
    shutil.copy(program, copy)
    result = sign(copy, QUILLMERE_SIGN_CERT=p12, QUILLMERE_SIGN_PASSWORD=PASSWORD)
    if result.returncode != 0 or "Signed: " not in result.stdout:
        raise Failed("signing failed (%d):\n%s" % (result.returncode, result.stdout))
    if "without a timestamp" not in result.stdout:
        raise Failed("the script did not say the signature has no timestamp:\n" + result.stdout)
    checked = verify(copy, cert)
    if checked.returncode != 0 or "Signature verification: ok" not in checked.stdout:
        raise Failed("osslsigncode does not verify the signature:\n" + checked.stdout)
    if "Quillmere throwaway signer" not in checked.stdout:
        raise Failed("the signer is not named in the signature:\n" + checked.stdout)
    if read(copy)[:2] != b"MZ":
        raise Failed("the signed file is no longer an executable")


def case_without_certificate(work, program, cert, p12):
    copy = os.path.join(work, "Quillmere.exe")
    shutil.copy(program, copy)
    result = sign(copy)
    if result.returncode != 0 or "NOT SIGNED" not in result.stdout:
        raise Failed("without a certificate the script did not say so (%d):\n%s"
                     % (result.returncode, result.stdout))
    if read(copy) != read(program):
        raise Failed("the file changed although nothing was signed")
    if verify(copy, cert).returncode == 0:
        raise Failed("an unsigned file verifies")


def left_as_it_was(work, program, cert, **settings):
    copy = os.path.join(work, "Quillmere.exe")
    shutil.copy(program, copy)
    result = sign(copy, **settings)
    if result.returncode == 0 or "NOT SIGNED" not in result.stdout:
        raise Failed("a failed signing was not reported (%d):\n%s"
                     % (result.returncode, result.stdout))
    if read(copy) != read(program):
        raise Failed("a failed signing changed the file")


def case_wrong_password(work, program, cert, p12):
    left_as_it_was(work, program, cert, QUILLMERE_SIGN_CERT=p12,
                   QUILLMERE_SIGN_PASSWORD="not the password")


def case_timestamp_out_of_reach(work, program, cert, p12):
    # Port 9 on the loopback: nothing listens there, so the connection is refused at once.
    left_as_it_was(work, program, cert, QUILLMERE_SIGN_CERT=p12,
                   QUILLMERE_SIGN_PASSWORD=PASSWORD, QUILLMERE_SIGN_TIMESTAMP="http://127.0.0.1:9/")


CASES = [
    ("SignedWithAThrowawayCertificateVerifies", case_signed_verifies),
    ("WithoutACertificateItSaysSoAndSignsNothing", case_without_certificate),
    ("WrongPasswordLeavesTheFileAsItWas", case_wrong_password),
    ("TimestampServerOutOfReachLeavesTheFileAsItWas", case_timestamp_out_of_reach),
]


def main():
    if len(sys.argv) != 2 or not os.path.isfile(sys.argv[1]):
        print("usage: signing_test.py PROGRAM.exe", file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="quillmere-signing-")
    failed = []
    try:
        cert, p12 = make_certificate(root)
        print("[==========] Running %d signing cases." % len(CASES), flush=True)
        for name, body in CASES:
            print("[ RUN      ] Signing.%s" % name, flush=True)
            work = tempfile.mkdtemp(dir=root)
            try:
                body(work, program, cert, p12)
                print("[       OK ] Signing.%s (0 ms)" % name, flush=True)
            except Failed as error:
                print(str(error))
                print("[  FAILED  ] Signing.%s (0 ms)" % name, flush=True)
                failed.append(name)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("[==========] %d signing cases ran." % len(CASES))
    print("[  PASSED  ] %d tests." % (len(CASES) - len(failed)))
    if failed:
        print("[  FAILED  ] %d test%s, listed below:" % (len(failed), "s" if len(failed) > 1 else ""))
        for name in failed:
            print("[  FAILED  ] Signing.%s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
