"""Shared pieces of the reference scripts: the vault's frame and payload, sealed
with AES-256-GCM under the same key rule and nonce as Orrelin."""
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

NONCE = b"OrrelinVault"


def key_from_stdin():
    line = sys.stdin.buffer.readline().rstrip(b"\n").rstrip(b"\r")
    return (line[:32] + bytes(32))[:32]


def frame(key, name, content):
    plaintext = bytes([len(name)]) + name + content
    sealed = AESGCM(key).encrypt(NONCE, plaintext, None)
    return len(sealed).to_bytes(4, "little") + sealed


def open_frame(key, carried):
    length = int.from_bytes(carried[:4], "little")
    plaintext = AESGCM(key).decrypt(NONCE, bytes(carried[4:4 + length]), None)
    n = plaintext[0]
    return plaintext[1:1 + n].decode(), plaintext[1 + n:]
