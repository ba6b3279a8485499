#pragma once

#include <QString>
#include <utility>

// An exclusive lock that processes of this user share through a lock file
// of its own (flock: the kernel lets go when the holder dies, so a crash
// leaves no stale lock). While it is waited for, events keep flowing.
class FileLock
{
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept
    {
        if (this != &other) {
            unlock();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~FileLock() { unlock(); }

    // False with the reason when the lock file cannot be opened, or another
    // holds the lock for longer than timeoutMs.
    bool lock(const QString& path, qint32 timeoutMs, QString* error = nullptr);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
