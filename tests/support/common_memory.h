#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The process's own resident size, for tests that bound what a step costs
// in memory: reset the peak, run the step, read the peak.

// AddressSanitizer pads every allocation and holds freed ones back, so a
// close bound on what the program itself costs cannot be measured under it.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVAMEL_MEMORY_PADDED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVAMEL_MEMORY_PADDED 1
#endif
#endif
#ifdef QUORVAMEL_MEMORY_PADDED
constexpr bool memoryIsPadded = true;
#else
constexpr bool memoryIsPadded = false;
#endif

// Kilobytes of a line of /proc/self/status (e.g. "VmRSS", "VmHWM"), or -1.
inline qint64 statusKb(const QByteArray& key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Makes the peak resident size (VmHWM) start again from the current size.
inline bool resetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}
