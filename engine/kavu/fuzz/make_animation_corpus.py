#!/usr/bin/env python3
"""Seeds of the material_bank and anim_bank fuzz targets, written from the
record layouts: a material section of a "geo" bank, and ".ani" banks
(animation data with the four channel kinds, key buffers of the seven
kinds). Each seed is a control byte (0 native, 2 byte-swapped) and the bytes.

Usage: make_animation_corpus.py  (writes into the two corpus folders here)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tag(text):
    return int.from_bytes(text.encode(), "big")


class W:
    def __init__(self, big):
        self.e = ">" if big else "<"
        self.b = bytearray()

    def u8(self, v):
        self.b += struct.pack("B", v)

    def u16(self, v):
        self.b += struct.pack(self.e + "H", v)

    def u32(self, v):
        self.b += struct.pack(self.e + "I", v & 0xFFFFFFFF)

    def s32(self, v):
        self.b += struct.pack(self.e + "i", v)

    def f32(self, v):
        self.b += struct.pack(self.e + "f", v)

    def s(self, text):
        data = text.encode()
        self.u32(len(data))
        self.b += data

    def raw(self, data):
        self.b += data


def named(w, class_tag, name):
    w.u32(tag(class_tag))
    w.s(name)
    w.s("")


def section(big, records):
    """records: (name, class tag, payload bytes)"""
    w = W(big)
    w.u32(len(records))
    w.u32(len(records))
    for name, class_tag, payload in records:
        w.s(name)
        w.u32(tag(class_tag))
        w.u32(len(payload))
        w.raw(payload)
    return bytes(w.b)


def crc_nocase(text):
    import zlib
    return zlib.crc32(text.lower().encode()) & 0xFFFFFFFF


# ---- materials ------------------------------------------------------------------

def material(big, name, effect, params):
    w = W(big)
    w.s(effect)
    named(w, "KMAT", name)
    w.u32(len(params))
    w.u32(0)
    for pname, ptype, count, value in params:
        w.s(pname)
        w.u16(ptype)
        w.u16(count)
        for kind, v in value:
            getattr(w, kind)(v)
    base = os.path.splitext(os.path.basename(name))[0]
    w.u32(crc_nocase(base))
    return bytes(w.b)


def material_seeds():
    out = {}
    for big in (False, True):
        records = [
            ("props/wall.mat", "KMAT", material(big, "props/wall.mat", "standard", [
                ("DiffuseColor", 4, 1, [("f32", 1), ("f32", 0.5), ("f32", 0.25), ("f32", 1)]),
                ("Transparency", 1, 1, [("f32", 0.2)]),
                ("UseAlpha", 7, 1, [("u8", 1)]),
                ("Layers", 8, 2, [("u32", 3)]),
            ])),
            ("wall_clone3", "KMAT", material(big, "wall_clone3", "diffuse", [
                ("Opacity", 1, 1, [("f32", 0.99999)]),
                ("World", 6, 1, [("f32", 1 if i % 5 == 0 else 0) for i in range(16)]),
                ("Offset", 2, 1, [("f32", 0.5), ("f32", 0.5)]),
                ("Frame", 5, 1, []),
            ])),
            ("empty", "KMAT", material(big, "empty", "", [])),
        ]
        out["materials_" + ("big" if big else "little")] = (2 if big else 0, section(big, records))
    return out


# ---- animations -------------------------------------------------------------------

def head(w, kind_tag, target, key_buffer, additive=0):
    w.u32(tag(kind_tag))
    w.u32(target)
    w.s("")
    w.u32(key_buffer)
    w.u8(0)
    w.u8(additive)


def animation_data(big, length, keys):
    w = W(big)
    w.u32(30)
    for _ in range(3):
        w.u32(0)
    w.u8(0)
    w.s32(0)
    w.s32(length)
    w.s32(length)
    w.u32(keys["root"])
    w.u32(4)
    counts = [("NOAN", 2), ("MAAN", 1), ("ANPA", 1), ("ANEV", 1)]
    for t, n in counts:
        w.u32(tag(t))
        w.u32(n)
    w.u32(sum(n for _, n in counts))
    head(w, "NOAN", crc_nocase("arm"), keys["arm"])
    w.u32(1)
    head(w, "NOAN", crc_nocase("leg"), keys["leg"], additive=1)
    w.u32(2)
    head(w, "MAAN", 0, keys["colour"])
    w.u32(0)
    w.s("DiffuseColor")
    w.u32(crc_nocase("wall"))
    head(w, "ANPA", crc_nocase("lamp"), keys["glow"])
    w.u32(crc_nocase("lamp"))
    w.s("Glow")
    head(w, "ANEV", 0, keys["step"])
    w.s("Step")
    return bytes(w.b)


KEY_LAYOUT = {
    "KFL1": lambda t, i: struct.pack("<If", t, i % 2),
    "KFL4": lambda t, i: struct.pack("<I4f", t, 1 - i / 4, 0, i / 4, 1),
    "KFTR": lambda t, i: struct.pack("<I4f3f3f", t, 0, 0, 0.6 * (i % 2), 0.8 if i % 2 else 1, i, 0, 0, 1, 1, 1),
    "KTIN": lambda t, i: struct.pack("<I3f4f", t, 0, i, 0, 0, 0, 0, 1),
    "KTCO": lambda t, i: struct.pack("<I3f4h", t, i, 0, 0, 0, 0, 0, 32767),
    "KTCN": lambda t, i: struct.pack("<I4h", t, 0, 16000 * (i % 2), 0, 32767),
    "KTCT": lambda t, i: struct.pack("<II4h", t, (i * 200) | ((i * 100) << 11) | ((i * 50) << 22), 0, 0, 0, 32767),
}


def key_buffer(big, kind, name, times):
    w = W(big)
    named(w, kind, name)
    for v in (2.0, 1.0, 4.0):
        w.f32(v)
    for v in (-1.0, 0.0, 0.5):
        w.f32(v)
    w.u32(len(times))
    for i, t in enumerate(times):
        w.raw(KEY_LAYOUT[kind](t, i))
    return bytes(w.b)


def ani_seeds():
    out = {}
    for big in (False, True):
        names = {"arm": ("KTCT", [0, 33, 66, 100, 500, 1000]),
                 "leg": ("KFTR", [0, 250, 250, 1000]),
                 "colour": ("KFL4", [0, 1000]),
                 "glow": ("KFL1", [0, 400, 800]),
                 "step": ("KFL1", [0, 99, 100, 199, 200, 1000]),
                 "root": ("KTIN", [0, 1000]),
                 "spare_ktco": ("KTCO", [0, 10, 20]),
                 "spare_ktcn": ("KTCN", [5]),
                 "empty": ("KFTR", [])}
        keys = {n: crc_nocase(n) for n in names}
        data = section(big, [("walk", "KAND", animation_data(big, 1000, keys))])
        buffers = section(big, [(n, kind, key_buffer(big, kind, n, times)) for n, (kind, times) in names.items()])
        out["walk_" + ("big" if big else "little")] = (2 if big else 0, data + buffers)
    # A key time near 2^32 and an event buffer of one key.
    far = section(False, [("far", "KAND", animation_data(False, 1000, {n: crc_nocase(n) for n in
                                                                       ("arm", "leg", "colour", "glow", "step", "root")}))])
    far += section(False, [("step", "KFL1", key_buffer(False, "KFL1", "step", [0, 0xFFFFFF00]))])
    out["far_key"] = (0, far)
    return out


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, (control, data) in seeds.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(bytes([control]) + data)


write(os.path.join(HERE, "material_bank_corpus"), material_seeds())
write(os.path.join(HERE, "anim_bank_corpus"), ani_seeds())
