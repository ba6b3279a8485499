// The rows of the mail list made from the messages a check fetches.
#include "mail/header_block.h"
#include "mail/mail_date.h"
#include "model/mail_list_model.h"
#include "runs/check_run.h"
#include "storage/run_settings.h"

// At the first message the list reserves room for all of this account's messages. The progress
// carries both the account's place among the run's accounts and the message's place within the
// account; the throttle returns nullopt when the progress is not yet due to be shown.
std::optional<CheckProgress> CheckRun::messageProgress(int messageIndex, int messageCount)
{
    if (messageIndex == 1)
        m_mails.reserveItems(m_mails.itemCount() + messageCount);
    const CheckProgress progress{m_walk.accountIndex, m_walk.accountCount, messageIndex,
                                 messageCount};
    if (!m_progressThrottle.due(progress))
        return std::nullopt;
    return progress;
}

void CheckRun::addMailRow(const MailHeaders& headers, const QByteArray& uid)
{
    // The date is formatted in the settings' current style, and the same text is given to the
    // matcher and stored on the row, so matching compares what the list shows. Any image other
    // than Seen counts as new mail.
    const QString shown = displayedMailDate(headers.date, m_settings.dateStyle);
    const MailImage image =
        m_matcher.imageFor(m_visit.mailbox.userName, m_visit.mailbox.server, m_visit.portText,
                           headers.from, headers.subject, shown);
    if (image != MailImage::Seen)
        m_newMailCount += 1;

    MailItem item;
    // The number is the 1-based place of the row in the list; "(no mail)" rows count towards it
    // too.
    item.number = m_mails.itemCount() + 1;
    item.displayName = m_visit.displayName;
    item.image = image;
    item.userName = m_visit.mailbox.userName;
    item.from = headers.from;
    item.subject = headers.subject;
    item.dateSent = shown;
    item.server = m_visit.mailbox.server;
    item.port = m_visit.portText;
    item.uid = uid;
    m_mails.appendItem(item);
}
