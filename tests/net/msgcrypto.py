#!/usr/bin/python3
"""The message layer's ciphers written apart from the client's C++ code.

The connection cipher is RC4 (from python3-cryptography) keyed by a 20-byte block mixed with
the first five steps of the SHA-1 compression; the store's text encryption is RSAES-OAEP with
SHA-1, checked with python3-cryptography's decryptor.

Usage:
  msgcrypto.py keystream KEYHEX N      prints N keystream bytes for the key (at most 20 bytes)
  msgcrypto.py rsagen PEMPATH          writes a fresh 2048-bit key, prints its modulus (hex,
                                       least significant byte first)
  msgcrypto.py rsadec PEMPATH HEX      prints the OAEP-decrypted plaintext as hex
"""
import sys
import warnings

warnings.simplefilter("ignore")
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:  # releases before 43 keep it with the other ciphers
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher

MASK = 0xFFFFFFFF


def rotl(v, n):
    return ((v << n) | (v >> (32 - n))) & MASK


def mix_key(key):
    """The 20-byte block: the key zero-padded, then five SHA-1 steps added into its words."""
    if len(key) > 20:
        raise ValueError("key too long")
    block = key + bytes(20 - len(key))
    w = [int.from_bytes(block[4 * i:4 * i + 4], "little") for i in range(5)]
    a, b, c, d, e = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0
    for t in range(5):
        f = (b & c) | (~b & d)
        temp = (rotl(a, 5) + (f & MASK) + e + 0x5A827999 + w[t]) & MASK
        e, d, c, b, a = d, c, rotl(b, 30), a, temp
    w = [(x + y) & MASK for x, y in zip(w, [a, b, c, d, e])]
    return b"".join(x.to_bytes(4, "little") for x in w)


def stream(key):
    """An RC4 stream object (encryptor) for a connection key."""
    return Cipher(ARC4(mix_key(key)), mode=None).encryptor()


def main(argv):
    if argv[1] == "keystream":
        print(stream(bytes.fromhex(argv[2])).update(bytes(int(argv[3]))).hex())
    elif argv[1] == "rsagen":
        key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        with open(argv[2], "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM,
                                      serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
        print(key.public_key().public_numbers().n.to_bytes(256, "little").hex())
    elif argv[1] == "rsadec":
        with open(argv[2], "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
        oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
        print(key.decrypt(bytes.fromhex(argv[3]), oaep).hex())
    else:
        raise SystemExit("unknown command")


if __name__ == "__main__":
    main(sys.argv)
