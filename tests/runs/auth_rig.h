#pragma once

// One account's session through the real SessionDriver, its mailbox and
// sign-in (the method and the secret) given in the session's plan, as a run
// gives them when it connects.
#include "platform/tick_source.h"
#include "runs/run_log.h"
#include "runs/session_driver.h"
#include "storage/run_settings.h"

#include <QSignalSpy>
#include <QStringList>

// The run's side of the session: what it is handed, kept for the test.
class RecordingClient : public MailboxClient
{
public:
    QStringList subjects;      // the Subject of each header block handed over
    int noMailRows = 0;        // "(no mail)" rows asked for
    int settled = 0;           // sessions settled
    bool quitAnswered = false; // how the last one was settled

    bool cancelRequested() const override { return false; }
    void extractHeaders(const QByteArray& message, qint32, qint32, const QByteArray&) override
    {
        for (const QByteArray& line : message.split('\n'))
            if (line.startsWith("Subject: "))
                subjects.append(QString::fromUtf8(line.mid(9).trimmed()));
    }
    DeleteVerdict judgeForDelete(const QByteArray&) override { return DeleteVerdict::Keep; }
    void addNoMailRow() override { ++noMailRows; }
    void clearMailList() override {}
    std::optional<QByteArray> cachedHeaderBlock(const QByteArray&) override { return std::nullopt; }
    void storeHeaderBlock(const QByteArray&, const QByteArray&) override {}
    void keepOnlyHeaderBlocks(const QSet<QByteArray>&) override {}
    bool deleteAccepted() override { return false; }
    void settleSession(bool quit) override
    {
        ++settled;
        quitAnswered = quit;
    }
};

struct AuthRig
{
    RunSettings settings;
    RecordingClient client;
    RunLog log;
    SteadyTickSource ticks;
    SessionDriver driver{settings, client, log, ticks};
    SessionPlan plan;

    AuthRig()
    {
        settings.serverTimeout = std::chrono::seconds(5);
        driver.waits().closeMs = 5;
        driver.waits().reconnectPauseMs = 5;
    }

    // Connects and waits until the session's connection is closed; true
    // when it was in time.
    bool session(SignInMethod method, const QString& user, const QString& secret,
                 const QString& server, quint16 port, int timeoutMs = 20000)
    {
        plan.mailbox = {server, port, user};
        plan.signInMethod = method;
        plan.secret = secret;
        QSignalSpy closed(&driver, &SessionDriver::closed);
        driver.connectTo(server, port, plan);
        return !closed.isEmpty() || closed.wait(timeoutMs);
    }

    // Every line of the log so far.
    QStringList logLines() const
    {
        QStringList lines = log.text().split(QStringLiteral("\r\n"));
        lines.removeAll(QString());
        return lines;
    }
};
