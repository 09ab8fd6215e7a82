/*
 * Works out how many processors this process may use. It starts from the affinity mask and lowers
 * that count by any cgroup v2 or v1 CPU quota read from /proc and /sys. Every kernel file is read
 * through smallFile, which gives empty bytes on any failure, so a missing controller means no
 * limit. Both cgroup readers turn their quota text into a rounded-up CPU count through
 * CpusOfQuota.
 */
#include "CpuCount.h"

#include <algorithm>
#include <QFile>
#include <QList>
#include <sched.h>

namespace lumivox {

namespace {

// A small kernel file (/proc, /sys); empty when it is not there. Never more than 4 KiB.
QByteArray smallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096).trimmed();
}

int affinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A failing affinity call gives 0, meaning unknown, so UsableCpuCount relies on the cgroup
    // limits or on its floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

int cgroupV1Limit() {
    // The first v1 folder that has both files decides. The two values are joined with a space into
    // the cpu.max shape, so a quota of "-1" gives 0, meaning no limit.
    for (const char* folder : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        const QByteArray quota =
            smallFile(QString::fromLatin1(folder) + QStringLiteral("/cpu.cfs_quota_us"));
        const QByteArray period =
            smallFile(QString::fromLatin1(folder) + QStringLiteral("/cpu.cfs_period_us"));
        if (!quota.isEmpty() && !period.isEmpty())
            return CpusOfQuota(quota + ' ' + period);
    }
    return 0;
}

// The smallest cpu.max along the process's cgroup v2 path ("0::/a/b" in /proc/self/cgroup).
int cgroupV2Limit() {
    int limit = 0;
    for (const QByteArray& line : smallFile(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        QByteArray path = line.mid(3);
        // Walks from the process's own cgroup up to the root. For "/a/b" it reads /a/b, then /a,
        // then "" (the root cpu.max), and stops once the path is empty.
        while (true) {
            const int cpus =
                CpusOfQuota(smallFile(QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(path) +
                                      QStringLiteral("/cpu.max")));
            if (cpus > 0)
                limit = limit > 0 ? std::min(limit, cpus) : cpus;
            const qsizetype slash = path.lastIndexOf('/');
            if (path.isEmpty() || slash < 0)
                break;
            path.truncate(slash);
        }
    }
    return limit;
}

} // namespace

int CpusOfQuota(const QByteArray& cpuMax) {
    const QList<QByteArray> fields = cpuMax.simplified().split(' ');
    if (fields.size() != 2)
        return 0;
    bool quotaOk = false, periodOk = false;
    // "max" fails to parse and -1 fails the sign test, so both mean no limit.
    const qint64 quota = fields[0].toLongLong(&quotaOk); // "max" or -1: no limit
    const qint64 period = fields[1].toLongLong(&periodOk);
    if (!quotaOk || !periodOk || quota <= 0 || period <= 0)
        return 0;
    // Rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2, capped at 4096.
    return int(std::min<qint64>((quota + period - 1) / period, 4096));
}

int UsableCpuCount() {
    int cpus = affinityCount();
    // Each positive limit lowers the count. When affinity gave 0, the first positive limit is
    // taken as it is.
    for (const int limit : {cgroupV2Limit(), cgroupV1Limit()})
        if (limit > 0)
            cpus = cpus > 0 ? std::min(cpus, limit) : limit;
    return std::max(1, cpus);
}

} // namespace lumivox
