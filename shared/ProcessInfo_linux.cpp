#include "shared/ProcessInfo.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

#include <QFile>

namespace {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The moment the machine booted, from which every process's start is counted.
std::optional<qint64> bootSeconds()
{
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/stat")).split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return std::nullopt;
}

} // namespace

std::optional<ProcessStat> ReadProcessStat(pid_t pid)
{
    const QByteArray text = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return std::nullopt;
    static const double ticks = double(::sysconf(_SC_CLK_TCK));
    ProcessStat stat;
    stat.state = fields[0].at(0);
    stat.parent = pid_t(fields[1].toInt());
    stat.session = pid_t(fields[3].toInt());
    stat.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / ticks;
    if (const auto boot = bootSeconds())
        stat.started = QDateTime::fromMSecsSinceEpoch(*boot * 1000 +
                                                      qint64(double(fields[19].toLongLong()) / ticks * 1000));
    return stat;
}

bool ProcessLives(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    const auto stat = ReadProcessStat(pid);
    // A process of another account that may not be read is there all the same.
    return !stat || stat->state != 'Z';
}

QString ServiceUnitOfControlGroups(const QByteArray& text)
{
    // "0::/system.slice/MarvossStowly.service" on the unified hierarchy, "1:name=systemd:/…" on
    // the older one. The innermost unit counts: a program started from a desktop runs in a
    // ".scope" below the user's "user@….service".
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype path = line.indexOf(':', line.indexOf(':') + 1);
        if (path < 0)
            continue;
        const QList<QByteArray> parts = line.mid(path + 1).split('/');
        for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
            if (part->endsWith(".service"))
                return QString::fromUtf8(*part);
            if (part->endsWith(".scope"))
                return {};
        }
    }
    return {};
}

QString ProcessServiceUnit(pid_t pid)
{
    return ServiceUnitOfControlGroups(readProcFile(QStringLiteral("/proc/%1/cgroup").arg(pid)));
}
