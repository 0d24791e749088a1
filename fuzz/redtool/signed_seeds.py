"""Adds signed installers to the seeds of redtool_fuzz (the folder given): the
seed installer setup.exe signed with SHA-256, and that one again with a
SHA-1 signature nested in it, each with a self-signed certificate made here,
so that the fuzzer starts from a real certificate table and PKCS#7
structure. Without osslsigncode, openssl or the seed, nothing is added."""
import os
import shutil
import subprocess
import sys
import tempfile


def main(folder):
    installer = os.path.join(folder, "setup.exe")
    tools = all(shutil.which(t) for t in ("osslsigncode", "openssl"))
    if not os.path.exists(installer) or not tools:
        return
    with tempfile.TemporaryDirectory(prefix="redtool-seeds-") as work:
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Tarvex fuzz seed"],
                       check=True, capture_output=True)
        signed = os.path.join(folder, "signed.exe")
        dual = os.path.join(folder, "signed-dual.exe")
        for source, target, extra in ((installer, signed, ["-h", "sha256"]),
                                      (signed, dual, ["-h", "sha1", "-nest"])):
            subprocess.run(["osslsigncode", "sign", *extra, "-certs", cert, "-key", key,
                            "-in", source, "-out", target], check=True, capture_output=True)


if __name__ == "__main__":
    main(sys.argv[1])
