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
import uuid

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

COMMANDS = [
    "check_has_master_password", "setup_master_password", "unlock", "lock", "is_unlocked",
    "get_categories", "create_category", "update_category", "delete_category", "get_skills",
    "create_skill", "update_skill", "delete_skill", "get_dashboard", "get_settings",
    "save_settings", "export_data", "wipe_all_data", "import_data", "get_skill_history",
    "change_master_password", "get_progress_overview",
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
        "import": dispatcher_seed(True, False, [
            ("import_data", {"document": export_document(
                [category("c0", "导入", 4)],
                [skill("s0", "@c", "Imported", 2), skill("s1", "c0", "Other", 3)])}),
            ("get_skill_history", {"id": "@s"}), ("get_progress_overview",
                                                  {"utc_offset_minutes": 480})]),
        "import_refused": dispatcher_seed(True, False, [
            ("import_data", {"document": '{"categories": [], "skills": [1]}'}),
            ("import_data", {"document": "not json"}),
            ("get_skill_history", {"id": "nope"}),
            ("get_progress_overview", {"utc_offset_minutes": 841})]),
        "change_password": dispatcher_seed(True, True, [
            ("change_master_password", {"password": "fuzz", "new_password": "zzuf"}),
            ("is_unlocked", {})]),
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


def record_id(name: str) -> str:
    """A fixed version 4 UUID per name, in the backend's form."""
    digest = hashlib.sha256(name.encode()).digest()[:16]
    return str(uuid.UUID(bytes=digest, version=4))


def category(name: str, title: str, sort_order: int) -> dict:
    return {"id": record_id(name), "name": title, "icon": "📚", "color": "#30b0c7",
            "sort_order": sort_order, "created_at": "2024-05-06T07:08:09.123456+00:00"}


def skill(name: str, category_name: str, title: str, level: int, notes: str = "") -> dict:
    category_id = category_name if category_name.startswith("@") else record_id(category_name)
    return {"id": record_id(name), "category_id": category_id, "name": title, "level": level,
            "progress": 40, "target_level": 5, "notes": notes,
            "started_at": "2024-01-02T03:04:05+00:00",
            "updated_at": "2024-03-04T05:06:07.890+00:00"}


def export_document(categories: list, skills: list) -> str:
    """The export's own layout: keys sorted, two-space indentation, UTF-8 as it is."""
    return json.dumps({"categories": categories, "skills": skills}, ensure_ascii=False, indent=2,
                      sort_keys=True)


def import_seeds() -> dict:
    languages = category("languages", "语言 \"Lang\"", 1)
    music = category("music", "音乐🎵", 2)
    skills = [skill("rust", "languages", "Rust", 3, "line1\nline2\ttab"),
              skill("cpp", "languages", "C++", 2147483647),
              skill("piano", "music", "钢琴", -1, "\u0000\\")]
    stored = "4f805d7c-c16e-42a3-8b5f-6a7b8c9daebf"  # the id the target counts as stored
    refer_stored = dict(skill("violin", "music", "Violin", 1), category_id=stored)
    twice = dict(skill("rust", "music", "Rust again", 1))
    return {name: text.encode() for name, text in {
        "empty": export_document([], []),
        "export": export_document([languages, music], skills),
        "stored_category": export_document([], [refer_stored]),
        "extra_keys": json.dumps({"version": 2, "skills": [dict(skills[0], extra=[1])],
                                  "categories": [languages]}),
        "id_twice": export_document([languages, music], skills + [twice]),
        "bad_timestamp": export_document([dict(music, created_at="2024-05-06T07:08:09Z")], []),
        "missing_field": export_document([{k: v for k, v in music.items() if k != "name"}], []),
        "out_of_range": export_document([languages], [dict(skills[0], level=2147483648)]),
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


def sync_body(records: list, tombstones: list, history: list) -> bytes:
    """A batch body as src/sync/batch_body.hpp lays it out."""
    def u32(n): return n.to_bytes(4, "little")
    def i64(n): return n.to_bytes(8, "little", signed=True)
    def stamp(wall, counter, device): return i64(wall) + u32(counter) + bytes([device]) * 16
    def string(t): return u32(len(t.encode())) + t.encode()
    out = u32(len(records))
    for kind, record_id, fields in records:
        out += bytes([kind]) + string(record_id) + len(fields).to_bytes(2, "little")
        for name, value, at in fields:
            typed = b"\x01" + i64(value) if isinstance(value, int) else b"\x02" + string(value)
            out += string(name) + typed + stamp(*at)
    out += u32(len(tombstones))
    for kind, record_id, at in tombstones:
        out += bytes([kind]) + string(record_id) + stamp(*at)
    out += u32(len(history))
    for skill_id, level, progress, target, recorded_at in history:
        out += string(skill_id) + i64(level) + i64(progress) + i64(target) + string(recorded_at)
    return out


def sync_seeds() -> dict:
    """Inputs of fuzz_sync: the payload, then the mode byte (0 change file, 1 body, 2 snapshot).
    Files are sealed under the target's fixed key (bytes 0..31) and origin."""
    at = (1_800_000_000_000, 0, 0xD1)
    body = sync_body(
        [(1, "c1", [("name", "编程", at), ("sort_order", 2, at)]),
         (2, "s1", [("category_id", "c1", at), ("name", "Rust", at), ("level", 3, at)])],
        [(2, "s0", (1_800_000_000_500, 4, 0xD2))],
        [("s1", 3, 40, 5, "2026-12-15T10:00:00.000Z")])
    key = bytes(range(32))
    set_id, device = bytes([0x5A]) * 16, bytes([0xD1]) * 16
    change_header = b"LVSC\x01" + set_id + device + (1).to_bytes(8, "little")
    snapshot_header = (b"LVSN\x01" + set_id + device + (1).to_bytes(8, "little") +
                       (1).to_bytes(4, "little") + bytes([0xD2]) * 16 + (9).to_bytes(8, "little"))

    def sealed(header: bytes) -> bytes:
        nonce = hashlib.sha256(header).digest()[:12]
        return header + nonce + AESGCM(key).encrypt(nonce, body, header)

    return {
        "change_file": sealed(change_header) + b"\x00",
        "body": body + b"\x01",
        "empty_body": sync_body([], [], []) + b"\x01",
        "snapshot": sealed(snapshot_header) + b"\x02",
    }


def argon2id_raw(password: bytes, salt: bytes, t: int, m: int, p: int) -> bytes:
    lib = ctypes.CDLL(ctypes.util.find_library("argon2") or "libargon2.so.1")
    out = ctypes.create_string_buffer(32)
    code = lib.argon2id_hash_raw(ctypes.c_uint32(t), ctypes.c_uint32(m), ctypes.c_uint32(p),
                                 password, ctypes.c_size_t(len(password)), salt,
                                 ctypes.c_size_t(len(salt)), out, ctypes.c_size_t(32))
    if code != 0:
        raise RuntimeError(f"argon2id_hash_raw failed: {code}")
    return out.raw


def sync_header_seeds() -> dict:
    """Inputs of fuzz_sync_header: the payload, then the mode byte (0 header, 1 note). The
    header is the set's under the password "pw" with the fuzzing build's Argon2 settings; the
    note is sealed under the key bytes 0..31 for set 0x5A.. and device 0xD1.."""
    def u32(n): return n.to_bytes(4, "little")
    salt = bytes(range(16))
    clear = b"LVSS\x01" + bytes([0x5A]) * 16 + salt + u32(8) + u32(1) + u32(1)
    kek = argon2id_raw(b"pw", salt, 1, 8, 1)
    nonce = hashlib.sha256(b"header nonce").digest()[:12]
    header = clear + nonce + AESGCM(kek).encrypt(nonce, bytes(range(100, 132)), clear)
    note_clear = b"LVSK\x01" + bytes([0x5A]) * 16 + bytes([0xD1]) * 16
    note_nonce = hashlib.sha256(b"note nonce").digest()[:12]
    note = note_clear + note_nonce + AESGCM(bytes(range(32))).encrypt(note_nonce, b"", note_clear)
    return {
        "header": header + b"\x00",
        "header_short": header[:60] + b"\x00",
        "note": note + b"\x01",
    }


def sync_state_seeds() -> dict:
    """Inputs of fuzz_sync_state: a version 2 state as src/sync/sync_state_file.hpp lays it out,
    sealed under the key bytes 0..31, and the same state cut short."""
    def u32(n): return n.to_bytes(4, "little")
    def u64(n): return n.to_bytes(8, "little")
    def i64(n): return n.to_bytes(8, "little", signed=True)
    def string(b): return u32(len(b)) + b
    at = (1_800_000_000_000, 0, 0xD1)
    replica = sync_body([(1, "c1", [("name", "编程", at)])], [], [])
    pending = sync_body([], [(2, "s0", at)], [])
    device = bytes([0xD1]) * 16
    plain = (string("/home/someone/同步".encode()) + b"\x00" + i64(1_800_000_000_000) + u32(1) +
             bytes([0x5A]) * 16 + bytes(range(32)) + string(b"header") + device +
             i64(at[0]) + u32(3) + device + u64(4) + u64(2) +
             u32(1) + bytes([0xD2]) * 16 + u64(3) + u32(1) + u64(5) +
             string(pending) + string(bytes(16)) + i64(1_800_000_000_000) + u64(7) +
             u32(1) + string(b"d2d2/9.lvsync") + u64(60) + i64(1_000_000_000) + replica)
    head = b"LVST\x02"
    nonce = hashlib.sha256(b"state nonce").digest()[:12]
    sealed = head + nonce + AESGCM(bytes(range(32))).encrypt(nonce, plain, head)
    return {"state": sealed, "state_cut": sealed[: len(sealed) // 2]}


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
    write("import", import_seeds())
    write("vault", vault_seeds())
    write("sync", sync_seeds())
    write("sync_header", sync_header_seeds())
    write("sync_state", sync_state_seeds())
