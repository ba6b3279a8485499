#pragma once

#include "mail/mailbox_key.h"
#include "model/account_list_model.h"
#include "model/mail_list_model.h"
#include "platform/prompter.h"
#include "runs/check_progress.h"
#include "runs/run_coordinator.h"
#include "storage/run_settings.h"

#include <QObject>
#include <QStringList>

class CertificateTrust;
class Connectivity;
class HeaderCache;
class SignInKeeper;
class TickSource;

// What the visits of one check share: one header cache, one sign-in
// keeper, one set of trusted certificates, and the terminal for questions.
struct VisitServices
{
    Prompter& questions;
    Connectivity& connectivity;
    TickSource& ticks;
    CertificateTrust* trust = nullptr;
    HeaderCache* headerCache = nullptr;
    SignInKeeper* signIn = nullptr;
};

// One account of a check, visited by a run of its own over a list of that
// one account. What the run logs and what its message boxes say is kept,
// terminal-safe, until the visits before it in account order are written.
class AccountVisit : public QObject
{
    Q_OBJECT
public:
    // index: the account's place (1-based) among the count the check visits.
    AccountVisit(const RunSettings& settings, const AccountRow& account, int index, int count,
                 const VisitServices& services, QObject* parent = nullptr);
    ~AccountVisit() override;

    // The mailbox two visits must not hold at the same time (a server
    // refuses the second session while the first holds its lock).
    const MailboxKey& mailbox() const { return m_mailbox; }
    void start();
    // The run stops at once, or after its connection is made when it is
    // being made; what it kept is not to be written.
    void cancel();

    bool hasStarted() const { return m_started; }
    bool hasEnded() const { return m_ended; }
    bool halted() const { return m_kept.halted; }
    // The lines between the run's first line and its summary; a halted
    // run's halt line and message box close them.
    const QStringList& lines() const { return m_kept.lines; }
    const MailListModel& mails() const { return m_mails; }
    int newMailCount() const { return m_kept.newMail; }

signals:
    // Account index of count, message i of m.
    void progress(const CheckProgress& progress);
    // The run is over; queued, so it never comes from inside the run.
    void ended();

private:
    // Message boxes become lines of the visit; questions go to the terminal.
    class KeptMessages : public Prompter
    {
    public:
        KeptMessages(AccountVisit& visit, Prompter& questions)
            : m_visit(visit), m_questions(questions)
        {
        }
        void showMessage(MessageKind, const QString& title, const QString& text) override;
        bool askYesNo(const QString& title, const QString& text) override
        {
            return m_questions.askYesNo(title, text);
        }
        QString askText(const QString&, const QString&, EntryEcho) override { return {}; }

    private:
        AccountVisit& m_visit;
        Prompter& m_questions;
    };

    void connectLog();

    RunSettings m_settings;
    AccountListModel m_accounts;
    MailListModel m_mails;
    KeptMessages m_messages;
    RunCoordinator m_runs; // after what it refers to
    MailboxKey m_mailbox;
    int m_index;
    int m_count;
    // What the visit keeps for the check to write.
    struct Outcome
    {
        QStringList lines;
        bool firstLineSeen = false;
        bool halted = false;
        int newMail = 0;
    };
    Outcome m_kept;
    bool m_started = false;
    bool m_connecting = false; // inside start(): its connection is being made
    bool m_ended = false;
};
