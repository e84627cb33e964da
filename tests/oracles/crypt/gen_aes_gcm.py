#!/usr/bin/python3
"""Golden FIPS-form payloads made with Python's `cryptography` AES-GCM, an implementation
independent of the OpenSSL EVP calls the programs make. Not run in CI; rerun by hand with
Debian's python3 (apt-get install python3-cryptography):

    /usr/bin/python3 tests/oracles/crypt/gen_aes_gcm.py > tests/oracles/crypt/aes_gcm.json

The ciphers are keyed with the first 32 bytes of the key as held in memory (XOR with the key
memory mask), so MASK must equal kKeyMemoryMask in src/config/crypt/key.h.
"""
import base64
import json
import os
import sys

import cryptography
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MASK = bytes([0x5B, 0xC2, 0x19, 0x8E, 0x73, 0xD4, 0x0A, 0xE6, 0x31, 0x9F])


def main():
    key = os.urandom(512)
    masked = bytes(b ^ MASK[i % len(MASK)] for i, b in enumerate(key))
    aead = AESGCM(masked[:32])
    plains = {
        "empty": b"",
        "ten bytes": b"0123456789",
        "eleven bytes": b"0123456789a",
        "text": "Pässwörd with ünïcode".encode(),
        "binary": os.urandom(1000),
    }
    cases = []
    for name, plain in plains.items():
        nonce = os.urandom(12)
        payload = b"\x02" + nonce + aead.encrypt(nonce, plain, None)
        cases.append({"name": "fips " + name, "form": "fips", "plain_hex": plain.hex(),
                      "payload": base64.b64encode(payload).decode()})
    out = {
        "generator": "python cryptography %s AESGCM" % cryptography.__version__,
        "key_hex": key.hex(),
        "cases": cases,
    }
    json.dump(out, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
