#include "app/single_instance.h"

#include "platform/private_folder.h"
#include "platform/program_title.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
// Longer than any request: a peer that sends more is dropped.
constexpr qint64 RequestLimit = 64;
// How long a later start tries to reach the first copy, which may still be
// between taking the lock and listening.
constexpr int ReachFirstCopyMs = 2000;
constexpr int RetryPauseMs = 50;
// Longer than any socket path (the system allows 108 bytes).
constexpr int SocketPathLimit = 512;

const QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString canonicalHome(const QString& homeFolder)
{
    const QString canonical = QFileInfo(homeFolder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(homeFolder).absolutePath()) : canonical;
}

// The data folder of the home, made owner-only as the start-up does when it
// is missing; empty when it cannot be had.
QString dataFolderOf(const QString& home)
{
    const QString appData = QDir::cleanPath(home + "/Application Data");
    QString data = appData + '/' + programTitle();
    for (const QString& folder : {appData, data}) {
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder, OwnerOnlyFolder))
            return {};
    }
    return data;
}

// The socket the running copy wrote into its lock file; empty while it has
// not yet, or when the path is not in a folder of this user's alone.
QString socketPathIn(const QString& lockPath)
{
    const int file = ::open(QFile::encodeName(lockPath).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return {};
    char buffer[SocketPathLimit];
    const ssize_t got = ::read(file, buffer, sizeof buffer);
    ::close(file);
    if (got <= 0)
        return {};
    const QByteArray text(buffer, qsizetype(got));
    const qsizetype end = text.indexOf('\n');
    if (end < 0)
        return {}; // not written whole yet
    const QString path = QFile::decodeName(text.left(end));
    return isPrivateFolder(QFileInfo(path).path()) ? path : QString();
}

// Tells the running copy to show its window. True when it took the request.
bool askFirstCopyToShow(const QString& lockPath)
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(ReachFirstCopyMs);
    while (true) {
        // The first copy may still be between taking the lock and listening.
        const QString socketPath = socketPathIn(lockPath);
        if (!socketPath.isEmpty()) {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(RetryPauseMs))
                break;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(RetryPauseMs);
    }
    socket.write(ShowRequest);
    const bool written = socket.waitForBytesWritten(ReachFirstCopyMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(ReachFirstCopyMs);
    return written;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& homeFolder, QObject* parent)
    : SingleInstanceGuard(homeFolder, qEnvironmentVariable("XDG_RUNTIME_DIR"), parent)
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString& homeFolder, const QString& runtimeFolder,
                                         QObject* parent)
    : QObject(parent)
{
    // The lock is the data folder's, whatever the environment says; only
    // the socket may live elsewhere, and the lock file tells where.
    const QString data = dataFolderOf(canonicalHome(homeFolder));
    if (data.isEmpty())
        return; // never refused for want of a folder
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString socketFolder = isPrivateFolder(runtimeFolder) ? runtimeFolder : data;
    m_first = lockIn(data + "/quorvamel.lock", socketFolder + "/quorvamel-" + key + ".sock") !=
              Attempt::Second;
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    delete m_server;
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

bool SingleInstanceGuard::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstanceGuard::Attempt SingleInstanceGuard::lockIn(const QString& lockPath,
                                                         const QString& socketPath)
{
    const int file = ::open(QFile::encodeName(lockPath).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return Attempt::Undecided;
    if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
        m_lockFile = file;
        m_lockPath = lockPath;
        m_socketPath = socketPath;
        listen(socketPath);
        // Where a later start finds us, written after we listen: a path
        // with its line end is one that answers.
        const QByteArray line = QFile::encodeName(socketPath) + '\n';
        if (::ftruncate(file, 0) != 0 ||
            ::pwrite(file, line.constData(), size_t(line.size()), 0) != ssize_t(line.size()))
            qWarning("Cannot note the socket in %s", qPrintable(lockPath));
        return Attempt::First;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(file);
    if (!held)
        return Attempt::Undecided;
    m_lockPath = lockPath;
    askFirstCopyToShow(lockPath);
    return Attempt::Second;
}

void SingleInstanceGuard::listen(const QString& socketPath)
{
    // We hold the lock, so a socket there was left by a copy that crashed.
    QLocalServer::removeServer(socketPath);
    // Only this user can enter the folder, so the socket needs no access
    // option of its own (which would also lengthen its path for a while).
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptRequests);
    if (!m_server->listen(socketPath))
        qWarning("Cannot listen for later starts at %s: %s", qPrintable(socketPath),
                 qPrintable(m_server->errorString()));
}

void SingleInstanceGuard::acceptRequests()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstanceGuard::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() > RequestLimit) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    const QByteArray request = socket->readLine();
    socket->disconnectFromServer();
    if (request == ShowRequest)
        emit showRequested();
}
