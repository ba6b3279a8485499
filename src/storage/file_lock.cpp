/*
 * Takes an exclusive flock on a file, creating it with mode 0600 when missing, and retries every
 * RetryMs while another holder has it, until the time-out passes. The lock lasts as long as the
 * descriptor kept in m_fd; unlock() releases it by closing that descriptor.
 */
#include "storage/file_lock.h"

#include "platform/wait_with_events.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr qint32 RetryMs = 50;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool FileLock::lock(const QString& path, qint32 timeoutMs, QString* error)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (isLocked())
        return true;
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failed(path + QStringLiteral(": ") + systemError(errno));
    const QDeadlineTimer deadline(timeoutMs);
    // EINTR is retried like EWOULDBLOCK; any other error fails at once. The deadline is tested
    // only after a failed try, so a time-out of 0 still tries once.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if ((code != EWOULDBLOCK && code != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            return failed(code == EWOULDBLOCK
                              ? path + QStringLiteral(": another process holds it too long")
                              : path + QStringLiteral(": ") + systemError(code));
        }
        waitWithEvents(RetryMs);
    }
    m_fd = fd;
    return true;
}

void FileLock::unlock()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
