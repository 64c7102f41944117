#!/usr/bin/env python3
"""Reads the resources of a Windows executable (PE32 or PE32+) with the standard library only, so
the package checks see what Windows sees rather than what the tools that wrote the file believe.

usage: pe_resources.py EXE manifest        the application manifest (RT_MANIFEST 1), as text
       pe_resources.py EXE version         the version information as JSON: the fixed part's
                                           file and product versions and the string table
       pe_resources.py EXE icon OUT.ico    the first icon group, written back as an .ico file
Exit status: 0 on success, 1 when the resource is missing, 2 when the file cannot be read.
"""

import json
import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class FormatError(Exception):
    pass


class Missing(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise FormatError(f"truncated at offset {offset:#x}")
    return struct.unpack_from(fmt, data, offset)


class Executable:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise FormatError("no MZ header")
        (pe,) = unpack("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise FormatError("no PE signature")
        _, sections, _, _, _, optional_size, _ = unpack("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        (magic,) = unpack("<H", data, optional)
        # The data directories follow fields whose size differs: 32-bit (PE32), 64-bit (PE32+).
        if magic == 0x10B:
            count_at = 92
        elif magic == 0x20B:
            count_at = 108
        else:
            raise FormatError(f"not a PE32 or PE32+ image (optional header magic {magic:#x})")
        (directories,) = unpack("<I", data, optional + count_at)
        if directories < 3:
            raise FormatError("no resource directory entry")
        self.rsrc_rva, _ = unpack("<II", data, optional + count_at + 4 + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, rva, raw_size, raw = unpack("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(vsize, raw_size), raw))
        self.data = data
        if self.rsrc_rva == 0:
            raise Missing("the file has no resources")
        self.rsrc = self.offset(self.rsrc_rva)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise FormatError(f"address {rva:#x} is in no section")

    def entries(self, directory):
        """(id or name, is_directory, offset) of each entry of a resource directory."""
        named, ids = unpack("<HH", self.data, self.rsrc + directory + 12)
        result = []
        for i in range(named + ids):
            name, target = unpack("<II", self.data, self.rsrc + directory + 16 + 8 * i)
            if name & 0x80000000:
                (length,) = unpack("<H", self.data, self.rsrc + (name & 0x7FFFFFFF))
                start = self.rsrc + (name & 0x7FFFFFFF) + 2
                name = self.data[start:start + 2 * length].decode("utf-16-le")
            result.append((name, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return result

    def find(self, kind, name=None):
        """The bytes of the first language of resource (kind, name); name None: the first."""
        for type_id, _, names in self.entries(0):
            if type_id != kind:
                continue
            for res_name, _, languages in self.entries(names):
                if name is not None and res_name != name:
                    continue
                for _, is_dir, leaf in self.entries(languages):
                    if is_dir:
                        raise FormatError("a fourth directory level")
                    rva, size, _, _ = unpack("<IIII", self.data, self.rsrc + leaf)
                    start = self.offset(rva)
                    if start + size > len(self.data):
                        raise FormatError("a resource runs past the end of the file")
                    return res_name, self.data[start:start + size]
        raise Missing(f"no resource of type {kind}" + (f" named {name}" if name else ""))


def parse_block(data, offset):
    """One VS_VERSIONINFO node: (key, value bytes, children, offset after it)."""
    length, value_length, kind = unpack("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise FormatError("a version block has a bad length")
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise FormatError("a version key has no end")
    key = data[key_start:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    # Text values count their length in characters, binary ones in bytes.
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_size]
    pos = (pos + value_size + 3) & ~3
    children = []
    while pos < end:
        child = parse_block(data, pos)
        children.append(child[:3])
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_of(high, low):
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def read_version(data):
    key, value, children, _ = parse_block(data, 0)
    if key != "VS_VERSION_INFO" or len(value) < 52:
        raise FormatError("no VS_VERSION_INFO with a fixed part")
    signature, _, file_ms, file_ls, product_ms, product_ls = unpack("<6I", value, 0)
    if signature != 0xFEEF04BD:
        raise FormatError(f"bad VS_FIXEDFILEINFO signature {signature:#x}")
    strings = {}
    for child_key, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, values in tables:
            for name, text, _ in values:
                strings[name] = text.decode("utf-16-le").rstrip("\0")
    return {"file_version": version_of(file_ms, file_ls),
            "product_version": version_of(product_ms, product_ls), "strings": strings}


def write_icon(exe, path):
    _, group = exe.find(RT_GROUP_ICON)
    _, _, count = unpack("<HHH", group, 0)
    images = []
    for i in range(count):
        entry = unpack("<BBBBHHIH", group, 6 + 14 * i)
        _, image = exe.find(RT_ICON, entry[7])
        images.append((entry[:6], image))
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    for fields, image in images:
        out += struct.pack("<BBBBHHII", *fields, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(out + b"".join(image for _, image in images))


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("manifest", "version", "icon") or (
            sys.argv[2] == "icon") != (len(sys.argv) == 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            exe = Executable(f.read())
        if sys.argv[2] == "manifest":
            _, data = exe.find(RT_MANIFEST, 1)
            sys.stdout.write(data.decode("utf-8"))
        elif sys.argv[2] == "version":
            _, data = exe.find(RT_VERSION, 1)
            print(json.dumps(read_version(data), indent=2, sort_keys=True))
        else:
            write_icon(exe, sys.argv[3])
    except (OSError, FormatError, UnicodeDecodeError) as error:
        print(f"pe_resources: {sys.argv[1]}: {error}", file=sys.stderr)
        return 2
    except Missing as error:
        print(f"pe_resources: {sys.argv[1]}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
