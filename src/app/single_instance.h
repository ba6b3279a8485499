#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One copy of the window program per user and data folder. The first copy
// holds a lock on a file in the data folder (released by the system however
// the process ends, so a crash leaves nothing to clean up), whatever the
// environment: a copy started from ssh, su or cron, without the session's
// runtime folder, finds the same lock. It listens on a local socket in the
// session's runtime folder when that is this user's alone, else in the data
// folder, and writes the socket's path into the lock file. The data folder
// comes from the home folder's canonical path, so a home reached through a
// symbolic link is the same home. A later copy asks the first one, through
// the socket the lock file names, to show its window, and ends.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    // The runtime folder is taken from XDG_RUNTIME_DIR.
    explicit SingleInstanceGuard(const QString& homeFolder, QObject* parent = nullptr);
    SingleInstanceGuard(const QString& homeFolder, const QString& runtimeFolder,
                        QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // True also when no private folder could hold the lock: the start is
    // never refused for want of one.
    bool isFirstInstance() const { return m_first; }
    // The lock file in use or found held; empty when none could be made.
    QString lockPath() const { return m_lockPath; }
    // The socket the first copy listens on; empty in a later copy.
    QString socketPath() const { return m_socketPath; }
    // True while the first copy listens for show requests.
    bool isListening() const;

signals:
    // A later start asked for the window.
    void showRequested();

private:
    enum class Attempt { First, Second, Undecided };
    Attempt lockIn(const QString& lockPath, const QString& socketPath);
    void listen(const QString& socketPath);
    void acceptRequests();
    void readRequest(QLocalSocket* socket);

    int m_lockFile = -1;
    QLocalServer* m_server = nullptr;
    QString m_lockPath;
    QString m_socketPath;
    bool m_first = true;
};
