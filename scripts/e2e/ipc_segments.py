#!/usr/bin/env python3
"""SysV shared-memory segments with a known pattern in the caller's IPC namespace, for the checks
where the program and the X server see different segments under the same ids.

usage: ipc_segments.py make STATE SIZE... [-- COMMAND...]
           makes one segment of each SIZE bytes (they take the namespace's first free ids, in
           order), fills each with a pattern of its own, writes their ids to STATE, and then runs
           COMMAND in this process (exec), so the namespace lives as long as COMMAND does
       ipc_segments.py check STATE
           compares every segment in STATE with its pattern, byte for byte
Standard library only (the system calls through ctypes). Exit status: 0 when all is well, 1 when a
segment is missing or changed, 2 on a usage or system error.
"""
import ctypes
import hashlib
import os
import sys

IPC_CREAT = 0o1000
IPC_PRIVATE = 0
SHM_RDONLY = 0o10000

libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]


def pattern(index, size):
    """Bytes no frame of the program looks like: a hash stream, different for each segment."""
    out = bytearray()
    block = 0
    while len(out) < size:
        out += hashlib.sha256(b"segment %d block %d" % (index, block)).digest()
        block += 1
    return bytes(out[:size])


def attach(shmid, flags):
    address = libc.shmat(shmid, None, flags)
    if address is None or address == ctypes.c_void_p(-1).value:
        raise OSError(ctypes.get_errno(), f"shmat({shmid}): {os.strerror(ctypes.get_errno())}")
    return address


def make(state, sizes, command):
    lines = []
    for index, size in enumerate(sizes):
        shmid = libc.shmget(IPC_PRIVATE, size, IPC_CREAT | 0o600)
        if shmid < 0:
            raise OSError(ctypes.get_errno(), f"shmget: {os.strerror(ctypes.get_errno())}")
        address = attach(shmid, 0)
        ctypes.memmove(address, pattern(index, size), size)
        libc.shmdt(address)
        lines.append(f"{shmid} {index} {size}\n")
    with open(state, "w") as f:
        f.writelines(lines)
    if command:
        os.execvp(command[0], command)
    return 0


def check(state):
    bad = 0
    with open(state) as f:
        entries = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    for shmid, index, size in entries:
        try:
            address = attach(shmid, SHM_RDONLY)
        except OSError as error:
            print(f"ipc_segments: segment {shmid}: {error}")
            bad += 1
            continue
        data = ctypes.string_at(address, size)
        libc.shmdt(address)
        want = pattern(index, size)
        if data != want:
            first = next(i for i in range(size) if data[i] != want[i])
            changed = sum(1 for a, b in zip(data, want) if a != b)
            print(f"ipc_segments: segment {shmid}: {changed} of {size} bytes changed, the first "
                  f"at offset {first}")
            bad += 1
    if not bad:
        print(f"ipc_segments: {len(entries)} segments unchanged")
    return 1 if bad else 0


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "make":
            rest = argv[3:]
            split = rest.index("--") if "--" in rest else len(rest)
            sizes = [int(v) for v in rest[:split]]
            if sizes:
                return make(argv[2], sizes, rest[split + 1:])
        if len(argv) == 3 and argv[1] == "check":
            return check(argv[2])
    except (OSError, ValueError) as error:
        print(f"ipc_segments: {error}", file=sys.stderr)
        return 2
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
