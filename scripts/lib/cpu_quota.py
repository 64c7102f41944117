#!/usr/bin/env python3
"""The CPU quota of this process's cgroup: the one reader of it, for scripts/test (how many jobs)
and bench/report.py (the machine line). A quota set on the cgroup or on any cgroup above it, up to
its hierarchy's mount point, binds (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us);
the lowest one counts.

usage: cpu_quota.py budget     the CPUs this process may use: its CPU affinity, lowered to the
                               quota rounded up; at least 1
       cpu_quota.py describe   the quota in words, e.g. "2.00 CPUs (cgroup v2 cpu.max 200000
                               100000)" or "none (cgroup v1 cpu.cfs_quota_us -1)"

CPU_PROC (default /proc/self) and CPU_MOUNTINFO (default CPU_PROC/mountinfo) name what is read,
so the reader can be checked against a made-up tree.
"""
import math
import os
import sys


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def hierarchies(proc, mountinfo):
    """Each mounted hierarchy holding the cpu controller: (version, root, mount point, cgroup)."""
    groups = {}
    for line in (read(os.path.join(proc, "cgroup")) or "").splitlines():
        parts = line.split(":", 2)
        if len(parts) == 3:
            groups[parts[1]] = parts[2]
    found = []
    for line in (read(mountinfo) or "").splitlines():
        fields = line.split()
        if "-" not in fields:
            continue
        dash = fields.index("-")
        kind, options = fields[dash + 1], fields[dash + 3] if len(fields) > dash + 3 else ""
        root, point = fields[3], fields[4]
        if kind == "cgroup2" and "" in groups:
            found.append(("v2", root, point, groups[""]))
        elif kind == "cgroup" and "cpu" in options.split(","):
            for controllers, path in groups.items():
                if "cpu" in controllers.split(","):
                    found.append(("v1", root, point, path))
                    break
    return found


def quota(proc="/proc/self", mountinfo=None):
    """(CPUs the quota grants, or None when no cgroup sets one; the quota in words)."""
    mountinfo = mountinfo or os.path.join(proc, "mountinfo")
    lowest, words, unlimited = None, None, None
    for version, root, point, group in hierarchies(proc, mountinfo):
        # The cgroup's folder: its path as seen from the mount's own root, under the mount point.
        relative = group[len(root.rstrip("/")):] if group.startswith(root.rstrip("/")) else group
        folder = point.rstrip("/") + relative.rstrip("/")
        if not os.path.isdir(folder):
            folder = point
        while True:
            if version == "v2":
                text = read(os.path.join(folder, "cpu.max"))
                limit, _, period = (text or "").partition(" ")
                if limit == "max":
                    unlimited = unlimited or "none (cgroup v2 cpu.max max)"
                elif limit.isdigit() and period.isdigit() and int(period) > 0:
                    cpus = int(limit) / int(period)
                    if lowest is None or cpus < lowest:
                        lowest, words = cpus, f"{cpus:.2f} CPUs (cgroup v2 cpu.max {text})"
            else:
                limit = read(os.path.join(folder, "cpu.cfs_quota_us"))
                period = read(os.path.join(folder, "cpu.cfs_period_us"))
                if limit == "-1":
                    unlimited = unlimited or "none (cgroup v1 cpu.cfs_quota_us -1)"
                elif limit and limit.isdigit() and period and period.isdigit() and int(period) > 0:
                    cpus = int(limit) / int(period)
                    if lowest is None or cpus < lowest:
                        lowest = cpus
                        words = f"{cpus:.2f} CPUs (cgroup v1 cfs_quota_us {limit} / {period})"
            # Up to the mount point: a parent's quota binds its children too.
            if len(folder) <= len(point.rstrip("/")) or folder == point:
                break
            folder = os.path.dirname(folder)
    if lowest is not None:
        return lowest, words
    return None, unlimited or "not stated by the cgroup"


def budget(proc="/proc/self", mountinfo=None, cpus=None):
    """The CPUs to plan for: `cpus` (default: this process's affinity), lowered to the quota
    rounded up; at least 1."""
    if cpus is None:
        cpus = len(os.sched_getaffinity(0))
    granted, _ = quota(proc, mountinfo)
    if granted is not None:
        cpus = min(cpus, math.ceil(granted))
    return max(1, cpus)


def main():
    proc = os.environ.get("CPU_PROC", "/proc/self")
    mountinfo = os.environ.get("CPU_MOUNTINFO")
    if sys.argv[1:] == ["budget"]:
        print(budget(proc, mountinfo))
    elif sys.argv[1:] == ["describe"]:
        print(quota(proc, mountinfo)[1])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
