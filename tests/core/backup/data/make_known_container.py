#!/usr/bin/python3
"""Writes known_container.bin: an encrypted backup made with a fixed salt and nonce, independently
of the C++ code (Python's zlib and hashlib, AES-GCM from python3-cryptography).

Run once with Debian's Python: /usr/bin/python3 make_known_container.py
"""
import hashlib
import pathlib
import zlib

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = pathlib.Path(__file__).resolve().parent
MAGIC = b"NIDORABK1"
SALT = bytes(range(16))
NONCE = bytes(range(0xA0, 0xAC))
PASSPHRASE = "  KX7Q-M2PD-9RTV-HBZE  "  # trimmed before use
PLAIN = b"SQLite format 3\x00" + ("Kovács Ödön, Szőlő utca 12. – árvíztűrő tükörfúrógép\n" * 40).encode("utf-8")


def gzip6(data: bytes) -> bytes:
    # The same stream zlib writes at level 6 with a 15-bit window and memory level 8.
    c = zlib.compressobj(6, zlib.DEFLATED, 31, 8, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush()


def main() -> None:
    key = hashlib.pbkdf2_hmac("sha256", PASSPHRASE.strip().encode("utf-8"), SALT, 100000, 32)
    sealed = AESGCM(key).encrypt(NONCE, gzip6(PLAIN), MAGIC)  # ciphertext followed by the tag
    (HERE / "known_plain.bin").write_bytes(PLAIN)
    (HERE / "known_container.bin").write_bytes(MAGIC + SALT + NONCE + sealed)


if __name__ == "__main__":
    main()
