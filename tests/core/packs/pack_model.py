#!/usr/bin/env python3
"""An independent model of the soundbank pack file, for the tests beside it.

    pack_model.py derive PASSWORD_HEX SALT_HEX ROUNDS        -> "enc_hex mac_hex"
    pack_model.py keystream ENC_HEX NONCE_HEX DATA_HEX       -> data_hex
    pack_model.py tag MAC_HEX VERSION HEADER_HEX BODY_HEX    -> tag_hex
    pack_model.py write VERSION PASSWORD_HEX CONTENTS.json OUT [INFLATED_SIZE]
    pack_model.py read FILE PASSWORD_HEX                     -> contents as JSON

CONTENTS.json holds name, owner, kind, patches (objects of five strings) and optionally
description, author, legal, cover. With INFLATED_SIZE the body text is padded with leading
spaces to exactly that many bytes (compressed as a stream, never held whole).
"""
import hashlib
import hmac
import json
import os
import sys
import zlib

MAGIC = b"MORPACK1"


def derive(password, salt, rounds):
    h = hashlib.sha256(salt + password).digest()
    for _ in range(rounds - 1):
        h = hashlib.sha256(h + salt + password).digest()
    return hashlib.sha256(h + b"enc").digest(), hashlib.sha256(h + b"mac").digest()


def keystream(enc, nonce, data):
    out = bytearray(data)
    for i in range(0, len(out), 32):
        block = hashlib.sha256(enc + nonce + (i // 32).to_bytes(8, "little")).digest()
        for j in range(min(32, len(out) - i)):
            out[i + j] ^= block[j]
    return bytes(out)


def tag(mac, version, header, body):
    if version == 3:
        return hmac.new(mac, header + body, hashlib.sha256).digest()
    return hashlib.sha256(mac + header + body).digest()


def rounds_of(version):
    return 600000 if version == 3 else 20000


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def write(version, password, contents, out_path, inflated_size=None):
    salt, nonce = os.urandom(16), os.urandom(16)
    enc, mac = derive(password, salt, rounds_of(version))
    patches = [{k: p[k] for k in ("category", "designer", "mood", "name", "params")} for p in contents["patches"]]
    body = compact({"format": "moravox-bank", "formatVersion": 1, "kind": contents["kind"],
                    "name": contents["name"], "owner": contents["owner"], "patches": patches})
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    compressed = bytearray()
    if inflated_size is not None:
        pad = inflated_size - len(body)
        chunk = b" " * (1 << 20)
        while pad > 0:
            n = min(pad, len(chunk))
            compressed += deflater.compress(chunk[:n])
            pad -= n
    compressed += deflater.compress(body) + deflater.flush()
    header = {"cipher": "sha256-ctr", "compression": "deflate-best", "count": len(patches),
              "format": "moravox-bank", "kind": contents["kind"], "name": contents["name"],
              "nonce": nonce.hex(), "owner": contents["owner"], "packVersion": version, "salt": salt.hex()}
    for key in ("description", "author", "legal", "cover"):
        if contents.get(key) is not None:
            header[key] = contents[key]
    line = compact(header)
    sealed = keystream(enc, nonce, bytes(compressed))
    with open(out_path, "wb") as f:
        f.write(MAGIC + line + b"\n" + sealed + tag(mac, version, line, sealed))


def read(path, password):
    data = open(path, "rb").read()
    assert data[:8] == MAGIC, "magic"
    end = data.index(b"\n", 8)
    line, body, stored = data[8:end], data[end + 1:-32], data[-32:]
    header = json.loads(line.decode("utf-8"))
    assert compact(header) == line, "the header line is compact with sorted keys"
    version = header["packVersion"]
    salt, nonce = bytes.fromhex(header["salt"]), bytes.fromhex(header["nonce"])
    enc, mac = derive(password, salt, rounds_of(version))
    assert hmac.compare_digest(tag(mac, version, line, body), stored), "tag"
    text = zlib.decompressobj(-15).decompress(keystream(enc, nonce, body))
    parsed = json.loads(text.decode("utf-8"))
    assert compact(parsed) == text, "the body is compact with sorted keys"
    out = {"version": version, "count": header["count"], "headerKind": header["kind"],
           "headerName": header["name"], "headerOwner": header["owner"],
           "coverType": header.get("coverType"), "saltLength": len(salt), "nonceLength": len(nonce),
           "name": parsed["name"], "owner": parsed["owner"], "kind": parsed["kind"],
           "patches": parsed["patches"]}
    for key in ("description", "author", "legal", "cover"):
        out[key] = header.get(key)
    return out


def main(argv):
    command = argv[1]
    if command == "derive":
        enc, mac = derive(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]), int(argv[4]))
        print(enc.hex(), mac.hex())
    elif command == "keystream":
        print(keystream(bytes.fromhex(argv[2]), bytes.fromhex(argv[3]), bytes.fromhex(argv[4])).hex())
    elif command == "tag":
        print(tag(bytes.fromhex(argv[2]), int(argv[3]), bytes.fromhex(argv[4]), bytes.fromhex(argv[5])).hex())
    elif command == "write":
        with open(argv[4], "rb") as f:
            contents = json.loads(f.read().decode("utf-8"))
        size = int(argv[6]) if len(argv) > 6 else None
        write(int(argv[2]), bytes.fromhex(argv[3]), contents, argv[5], size)
    elif command == "read":
        sys.stdout.buffer.write(compact(read(argv[2], bytes.fromhex(argv[3]))) + b"\n")
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
