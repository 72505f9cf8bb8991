#!/usr/bin/python3
"""Pellory's backup files against an implementation of their layout written apart from the host:
Argon2id from python3-argon2 and AES-256-GCM from python3-cryptography (Debian packages).

  backup_interop.py make OUT PASSPHRASE [MEMORY_KIB TIME LANES] < plaintext
      writes a backup file of the plaintext (how the committed fixtures were made)
  backup_interop.py check TOOL
      has the host (TOOL, see backup_tool.cpp) write a backup and opens it here, and writes one
      here that the host must open; exits non-zero on any difference
"""
import os
import struct
import subprocess
import sys
import tempfile

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"PLRYBK"
VERSION = 1
HEADER = struct.Struct("<6sBIII16s12s")  # magic, version, memory KiB, time, lanes, salt, nonce
assert HEADER.size == 47


def derive(passphrase: bytes, salt: bytes, memory_kib: int, time_cost: int, lanes: int) -> bytes:
    return hash_secret_raw(passphrase, salt, time_cost=time_cost, memory_cost=memory_kib,
                           parallelism=lanes, hash_len=32, type=Type.ID, version=19)


def seal(plaintext: bytes, passphrase: bytes, memory_kib=65536, time_cost=3, lanes=1) -> bytes:
    salt, nonce = os.urandom(16), os.urandom(12)
    key = derive(passphrase, salt, memory_kib, time_cost, lanes)
    header = HEADER.pack(MAGIC, VERSION, memory_kib, time_cost, lanes, salt, nonce)
    return header + AESGCM(key).encrypt(nonce, plaintext, None)


def open_file(data: bytes, passphrase: bytes):
    magic, version, memory_kib, time_cost, lanes, salt, nonce = HEADER.unpack_from(data)
    if magic != MAGIC or version != VERSION:
        raise ValueError("not a version 1 backup file")
    key = derive(passphrase, salt, memory_kib, time_cost, lanes)
    return (memory_kib, time_cost, lanes), AESGCM(key).decrypt(nonce, data[HEADER.size:], None)


def check(tool: str) -> int:
    passphrase = " spaces, Zoë ₿ 🔑 ".encode()
    plaintext = '{"format":"pellory-store","version":5,"data":{"note":"a\\u0000b ₿ 𐍈 \U0010ffff"}}'.encode()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        # Written by Pellory, opened here.
        ours = os.path.join(folder, "from-pellory.pellory")
        subprocess.run([tool, "export", ours, passphrase], input=plaintext, check=True)
        with open(ours, "rb") as f:
            data = f.read()
        costs, opened = open_file(data, passphrase)
        if costs != (65536, 3, 1):
            failures.append(f"Pellory wrote costs {costs}")
        if opened != plaintext:
            failures.append("the file Pellory wrote opened to another text")
        if len(data) != 47 + len(plaintext) + 16:
            failures.append(f"the file Pellory wrote is {len(data)} bytes long")

        # Written here, with costs of its own, opened by Pellory.
        theirs = os.path.join(folder, "from-python.pellory")
        with open(theirs, "wb") as f:
            f.write(seal(plaintext, passphrase, memory_kib=32768, time_cost=2, lanes=2))
        read = subprocess.run([tool, "import", theirs, passphrase], capture_output=True)
        if read.returncode != 0 or read.stdout != plaintext:
            failures.append(f"Pellory could not open the file made here: {read.stderr.decode(errors='replace')}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("both ways: Pellory's backup files and these agree")
    return 1 if failures else 0


def main(argv) -> int:
    if len(argv) >= 4 and argv[1] == "make":
        costs = [int(v) for v in argv[4:7]] or [65536, 3, 1]
        with open(argv[2], "wb") as f:
            f.write(seal(sys.stdin.buffer.read(), argv[3].encode(), *costs))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
