#!/usr/bin/env python3
"""scripts/lib/cpu_quota.py against made-up /proc and cgroup trees: which quota binds, what the
budget comes to, and what the machine line says."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "scripts", "lib"))
import cpu_quota  # noqa: E402


def make_tree(base, version, group, files, mount_root="/", controllers="cpu"):
    """A /proc/self (cgroup, mountinfo) and a cgroup mount under `base`; `files` maps a folder
    below the mount point to {file name: text}."""
    point = os.path.join(base, "cgroup")
    proc = os.path.join(base, "proc")
    os.makedirs(proc)
    os.makedirs(os.path.join(point, group.lstrip("/")), exist_ok=True)
    with open(os.path.join(proc, "cgroup"), "w") as f:
        f.write(f"0::{group}\n" if version == "v2" else f"3:{controllers}:{group}\n1:memory:/\n")
    with open(os.path.join(proc, "mountinfo"), "w") as f:
        f.write("22 1 0:20 / / rw - ext4 /dev/root rw\n")
        if version == "v2":
            f.write(f"30 22 0:26 {mount_root} {point} rw - cgroup2 cgroup2 rw\n")
        else:
            f.write(f"31 22 0:27 {mount_root} {point} rw - cgroup cgroup rw,{controllers}\n")
    for folder, contents in files.items():
        path = os.path.join(point, folder.lstrip("/"))
        os.makedirs(path, exist_ok=True)
        for name, text in contents.items():
            with open(os.path.join(path, name), "w") as f:
                f.write(text + "\n")
    return proc


V2_MAX = {"cpu.max": "max 100000"}
V1_NONE = {"cpu.cfs_quota_us": "-1", "cpu.cfs_period_us": "100000"}

# name, version, the process's cgroup, the files, mount root, controllers, CPUs, budget, words
CASES = [
    ("v2 quota on the cgroup", "v2", "/job", {"/job": {"cpu.max": "200000 100000"}, "/": V2_MAX},
     "/", "cpu", 15, 2, "2.00 CPUs (cgroup v2 cpu.max 200000 100000)"),
    ("v2 quota on a parent, rounded up", "v2", "/a/b",
     {"/a/b": V2_MAX, "/a": {"cpu.max": "150000 100000"}, "/": V2_MAX}, "/", "cpu", 15, 2,
     "1.50 CPUs (cgroup v2 cpu.max 150000 100000)"),
    ("v2 the lowest of two", "v2", "/a/b",
     {"/a/b": {"cpu.max": "300000 100000"}, "/a": {"cpu.max": "100000 100000"}}, "/", "cpu", 15,
     1, "1.00 CPUs (cgroup v2 cpu.max 100000 100000)"),
    ("v2 no quota anywhere", "v2", "/a", {"/a": V2_MAX, "/": V2_MAX}, "/", "cpu", 15, 15,
     "none (cgroup v2 cpu.max max)"),
    ("v2 mount rooted below the hierarchy's root", "v2", "/outer/job",
     {"/job": {"cpu.max": "400000 100000"}}, "/outer", "cpu", 15, 4,
     "4.00 CPUs (cgroup v2 cpu.max 400000 100000)"),
    ("v1 no quota", "v1", "/", {"/": V1_NONE}, "/", "cpu", 15, 15,
     "none (cgroup v1 cpu.cfs_quota_us -1)"),
    ("v1 cpu,cpuacct with half a CPU", "v1", "/job",
     {"/job": {"cpu.cfs_quota_us": "50000", "cpu.cfs_period_us": "100000"}, "/": V1_NONE}, "/",
     "cpu,cpuacct", 15, 1, "0.50 CPUs (cgroup v1 cfs_quota_us 50000 / 100000)"),
    ("a quota above the affinity", "v2", "/job", {"/job": {"cpu.max": "800000 100000"}}, "/",
     "cpu", 3, 3, "8.00 CPUs (cgroup v2 cpu.max 800000 100000)"),
    ("no files at all", "v2", "/job", {}, "/", "cpu", 15, 15, "not stated by the cgroup"),
]


class CpuQuotaTest(unittest.TestCase):
    def test_cases(self):
        for (name, version, group, files, mount_root, controllers, cpus, want_budget,
             want_words) in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as base:
                proc = make_tree(base, version, group, files, mount_root, controllers)
                self.assertEqual(cpu_quota.quota(proc)[1], want_words)
                self.assertEqual(cpu_quota.budget(proc, cpus=cpus), want_budget)


if __name__ == "__main__":
    unittest.main()
