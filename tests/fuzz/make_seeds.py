#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are committed; run this again only when the input layout of a target changes.
Needs python3-cryptography (AES-GCM) and libargon2 (through ctypes) for the vault seeds.

The dispatcher and vault targets read their input with libFuzzer's FuzzedDataProvider: numbers
are taken from the end of the input, texts from the front, and a text ends at a backslash that
is followed by any other character (a doubled backslash is one literal backslash).
"""

import base64
import ctypes
import ctypes.util
import hashlib
import json
import os
import pathlib
import shutil

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

COMMANDS = [
    "check_has_master_password", "setup_master_password", "unlock", "lock", "is_unlocked",
    "get_categories", "create_category", "update_category", "delete_category", "get_skills",
    "create_skill", "update_skill", "delete_skill", "get_dashboard", "get_settings",
    "save_settings", "export_data", "wipe_all_data",
]


def text(value: bytes, last: bool) -> bytes:
    escaped = value.replace(b"\\", b"\\\\")
    return escaped if last else escaped + b"\\\n"


def provider_input(front: list, numbers: list) -> bytes:
    """front: texts in reading order; numbers: one byte each, in reading order."""
    return b"".join(front) + bytes(reversed(numbers))


def dispatcher_seed(unlocked: bool, slow: bool, calls: list) -> bytes:
    flags = (1 if unlocked else 0) | (2 if slow else 0)
    front, numbers = [], [flags]
    for i, (name, args) in enumerate(calls):
        last = i == len(calls) - 1
        if name in COMMANDS:
            numbers.append(COMMANDS.index(name))
        else:
            numbers.append(224)
            front.append(text(name.encode(), False))
        front.append(text(json.dumps(args, ensure_ascii=False).encode()
                          if not isinstance(args, bytes) else args, last))
    return provider_input(front, numbers)


def dispatcher_seeds() -> dict:
    req = lambda record: {"req": record}
    return {
        "lists": dispatcher_seed(True, False, [
            ("get_categories", {}), ("get_skills", {}), ("get_dashboard", {})]),
        "create_category": dispatcher_seed(True, False, [
            ("create_category", req({"name": "Rust", "icon": "🦀", "color": "#ff0000"})),
            ("create_category", req({"name": "Go", "icon": None})),
            ("get_categories", {})]),
        "create_skill": dispatcher_seed(True, False, [
            ("create_skill", req({"category_id": "@c", "name": "Go", "level": 2, "progress": 50,
                                  "target_level": 4, "notes": "n"})),
            ("create_skill", req({"category_id": "no such id", "name": "x"})),
            ("get_skills", {})]),
        "update_skill": dispatcher_seed(True, False, [
            ("update_skill", req({"id": "@s", "category_id": "@c", "name": "x", "level": 3})),
            ("update_skill", req({"id": "missing", "category_id": "@c", "name": "x"})),
            ("update_skill", req(["@s", "@c", "arr", 1, 2, 3, None]))]),
        "update_category": dispatcher_seed(True, False, [
            ("update_category", req(["@c", "Name", None, "#fff"])),
            ("update_category", req({"id": "@c", "name": "n", "extra": [1, 2]}))]),
        "deletes": dispatcher_seed(True, False, [
            ("delete_skill", {"id": "@s"}), ("delete_category", {"id": "@c"}),
            ("delete_category", {"id": ""}), ("get_dashboard", {})]),
        "settings": dispatcher_seed(False, False, [
            ("save_settings", {"settings": {"auto_lock_minutes": 10, "max_level": 8}}),
            ("save_settings", {"settings": [-1, 2147483647]}), ("get_settings", {})]),
        "export_and_wipe": dispatcher_seed(True, False, [
            ("export_data", {}), ("wipe_all_data", {}), ("check_has_master_password", {}),
            ("is_unlocked", {})]),
        "locked": dispatcher_seed(False, False, [
            ("get_skills", {}), ("create_skill", {}), ("wipe_all_data", {}), ("lock", {})]),
        "unlock": dispatcher_seed(False, True, [
            ("unlock", {"password": "fuzz"}), ("get_categories", {})]),
        "wrong_unlock": dispatcher_seed(False, True, [
            ("unlock", {"password": "Fuzz"}), ("is_unlocked", {})]),
        "setup": dispatcher_seed(True, True, [
            ("setup_master_password", {"password": ""}), ("lock", {}), ("is_unlocked", {})]),
        "unknown": dispatcher_seed(True, False, [
            ("Unlock", {}), ("get_categories ", {}), ("", b"")]),
        "bad_args": dispatcher_seed(True, False, [
            ("update_skill", b'{"req":{"id":"@s","category_id":"@c","name":"a","level":2.5}}'),
            ("create_skill", b'{"req":{"category_id":"@c","name":"a","level":"3"}}'),
            ("create_skill", b'{"req":{"category_id":"@c","name":"a","level":2147483648}}'),
            ("create_category", b'{"req":{"name":"a","name":"b"}}'),
            ("delete_skill", b'{"id":1}'),
            ("get_skills", b'[1,2]'),
            ("unlock", b'{"password":"\xff"}')]),
    }


def args_seeds() -> dict:
    return {name: value.encode() for name, value in {
        "empty": "",
        "empty_object": "{}",
        "create_category": '{"req":{"name":"Rust","icon":"🦀","color":null}}',
        "update_category": '{"req":["id","name",null,"#30b0c7"]}',
        "create_skill": '{"req":{"category_id":"c","name":"n","level":1,"progress":0,'
                        '"target_level":5,"notes":"\\u00e9\\n"}}',
        "update_skill": '{"req":["i","c","n",-2147483648,100,2147483647,""]}',
        "settings": '{"settings":{"auto_lock_minutes":5,"max_level":5}}',
        "password": '{"password":"pa\\"ss","id":"x"}',
        "duplicate_field": '{"req":{"name":"a","name":"b"}}',
        "duplicate_key": '{"id":"a","id":"b"}',
        "numbers": '{"req":{"category_id":"c","name":"n","level":3.0,"progress":1e2,'
                   '"target_level":-0}}',
        "nested": '{"req":{"name":"a","x":[[[{"name":1}]]]},"settings":[[5,5]]}',
        "not_object": '[{"req":{}}]',
    }.items()}


def argon2_encoded(password: bytes, salt: bytes, t: int, m: int, p: int, hash_len: int,
                   kind: int, version: int) -> str:
    lib = ctypes.CDLL(ctypes.util.find_library("argon2") or "libargon2.so.1")
    u32, size_t, ptr = ctypes.c_uint32, ctypes.c_size_t, ctypes.c_void_p
    lib.argon2_encodedlen.argtypes = [u32, u32, u32, u32, u32, ctypes.c_int]
    lib.argon2_encodedlen.restype = size_t
    lib.argon2_hash.argtypes = [u32, u32, u32, ctypes.c_char_p, size_t, ctypes.c_char_p, size_t,
                                ptr, size_t, ctypes.c_char_p, size_t, ctypes.c_int, ctypes.c_int]
    size = lib.argon2_encodedlen(t, m, p, len(salt), hash_len, kind)
    out = ctypes.create_string_buffer(size)
    code = lib.argon2_hash(t, m, p, password, len(password), salt, len(salt), None, hash_len,
                           out, size, kind, version)
    if code != 0:
        raise RuntimeError(f"argon2_hash failed: {code}")
    return out.value.decode()


def vault_seeds() -> dict:
    kek = bytes(range(32))
    data_key = hashlib.sha256(b"seed data key").digest()
    nonce = hashlib.sha256(b"seed nonce").digest()[:12]
    record = nonce + AESGCM(kek).encrypt(nonce, base64.b64encode(data_key), None)
    wrapped = base64.b64encode(record)
    flipped = bytearray(record)
    flipped[40] ^= 1
    short_key = nonce + AESGCM(kek).encrypt(nonce, base64.b64encode(data_key[:31]), None)

    def decrypt(value: bytes) -> bytes:
        return provider_input([value], [0])

    def verify(password: bytes, verifier: str) -> bytes:
        return provider_input([text(password, False), verifier.encode()], [1])

    argon2id, argon2i = 2, 1
    return {
        "decrypt_ok": decrypt(wrapped),
        "decrypt_flipped": decrypt(base64.b64encode(bytes(flipped))),
        "decrypt_short_key": decrypt(base64.b64encode(short_key)),
        "decrypt_too_short": decrypt(base64.b64encode(b"0123456789")),
        "decrypt_not_base64": decrypt(wrapped[:-4] + b"a==="),
        "verify_small": verify(b"pw", argon2_encoded(b"pw", b"saltsaltsalt", 1, 64, 1, 32,
                                                     argon2id, 0x13)),
        "verify_argon2i_v16": verify(b"pw", argon2_encoded(b"pw", b"saltsalt", 2, 32, 2, 16,
                                                           argon2i, 0x10)),
        "verify_fixed_format": verify(b"pw", argon2_encoded(b"pw", b"0123456789abcdef", 2,
                                                            19456, 1, 32, argon2id, 0x13)),
        "verify_absurd_cost": verify(b"pw", "$argon2id$v=19$m=99999999999,t=2,p=1$"
                                            "c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA"),
        "verify_not_phc": verify(b"pw", "not a verifier"),
        "reference": provider_input([b"salt-bytes-here!", b"password"], [2, 2, 1, 1, 2, 0, 20]),
    }


def write(target: str, seeds: dict) -> None:
    directory = CORPUS / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for name, data in seeds.items():
        (directory / name).write_bytes(data)


if __name__ == "__main__":
    os.umask(0o022)
    write("dispatcher", dispatcher_seeds())
    write("args", args_seeds())
    write("vault", vault_seeds())
