#!/usr/bin/env python3
"""Checks what Windows reads from one of the shipped executables, through pe_resources.py.

usage: check_exe.py EXE VERSION [ARCH]
  version information: the fixed file and product versions are VERSION in four numbers, the
    strings FileVersion and ProductVersion are VERSION, OriginalFilename the file's own name,
    CompanyName and LegalCopyright present;
  manifest: well-formed XML whose assemblyIdentity carries VERSION in four numbers and the
    processorArchitecture ARCH (default amd64), that asks for asInvoker, names Windows 10/11 as
    supported, and is per-monitor-v2 DPI aware.
Prints one line: what it found, or the problems. Exit status 0 when all holds, 1 otherwise.
"""

import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
DPI_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 10 and 11 share this id


def four_numbers(version):
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def check_version(exe, name, version):
    _, data = exe.find(pe_resources.RT_VERSION, 1)
    info = pe_resources.read_version(data)
    strings = info["strings"]
    wanted = [("file version", info["file_version"], four_numbers(version)),
              ("product version", info["product_version"], four_numbers(version)),
              ("FileVersion", strings.get("FileVersion"), version),
              ("ProductVersion", strings.get("ProductVersion"), version),
              ("OriginalFilename", strings.get("OriginalFilename"), name)]
    problems = [f"{what} {got!r}, not {want!r}" for what, got, want in wanted if got != want]
    problems += [f"no {key}" for key in ("CompanyName", "LegalCopyright") if not strings.get(key)]
    return problems, f"version {info['file_version']} ({strings.get('FileDescription')!r})"


def check_manifest(exe, version, arch):
    _, data = exe.find(pe_resources.RT_MANIFEST, 1)
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return [f"manifest is not well-formed XML: {error}"], ""
    problems = []
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None or identity.get("version") != four_numbers(version):
        got = None if identity is None else identity.get("version")
        problems.append(f"assemblyIdentity version {got!r}, not {four_numbers(version)!r}")
    if identity is not None and identity.get("processorArchitecture") != arch:
        problems.append(f"processorArchitecture {identity.get('processorArchitecture')!r}, "
                        f"not {arch!r}")
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"requestedExecutionLevel {levels}, not ['asInvoker']")
    systems = [e.get("Id") for e in root.iter(COMPAT + "supportedOS")]
    if WINDOWS_10 not in systems:
        problems.append(f"supportedOS {systems} lacks Windows 10/11")
    awareness = [(e.text or "").strip() for e in root.iter(DPI_2016 + "dpiAwareness")]
    if not awareness or awareness[0].split(",")[0].strip() != "PerMonitorV2":
        problems.append(f"dpiAwareness {awareness}, not PerMonitorV2")
    return problems, (f"{arch}, asInvoker, Windows 10/11, PerMonitorV2, version "
                      + four_numbers(version))


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, version = sys.argv[1:3]
    arch = sys.argv[3] if len(sys.argv) == 4 else "amd64"
    try:
        with open(path, "rb") as f:
            exe = pe_resources.Executable(f.read())
        problems, found = check_version(exe, os.path.basename(path), version)
        manifest_problems, manifest = check_manifest(exe, version, arch)
    except (OSError, pe_resources.FormatError, pe_resources.Missing) as error:
        print(f"{path}: {error}")
        return 1
    problems += manifest_problems
    print("; ".join(problems) if problems else f"{found}; manifest: {manifest}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
