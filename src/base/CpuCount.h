#pragma once

#include <QByteArray>

namespace lumivox {

// The processors this process may really use: those of its affinity mask (taskset, a
// container's cpuset), fewer when its cgroup (v2 cpu.max, or v1 cpu.cfs_quota_us over
// cpu.cfs_period_us, the smallest along the cgroup's path) grants less time, rounded up.
// At least 1.
int UsableCpuCount();

// The CPUs a cgroup quota grants, rounded up: "max 100000" or "200000 100000" (v2 cpu.max);
// 0 for no limit or a text that is not one.
int CpusOfQuota(const QByteArray& cpuMax);

} // namespace lumivox
