/*
 * Keeps the digests the user accepted for each server and port, and asks through the prompter
 * whether to accept a certificate the system would not verify. The trusted file is read lazily, on
 * the first lookup, question or store; a failed read leaves only a one-time warning for the log. A
 * question is keyed by host, port and fingerprint, and a No is remembered in memory so the same
 * certificate is not asked about again.
 */
#include "books/certificate_trust.h"

#include "platform/program_title.h"
#include "platform/prompter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>

namespace {

QString names(const QStringList& parts)
{
    return parts.isEmpty() ? QStringLiteral("(none)") : parts.join(QStringLiteral(", "));
}

} // namespace

CertificateTrust::CertificateTrust(const QString& filePath, Prompter* askVia)
    : m_path(filePath), m_prompter(askVia)
{
}

void CertificateTrust::ensureLoaded()
{
    // Marked loaded before reading, so a file that cannot be read is tried once and not on every
    // lookup.
    if (m_loaded)
        return;
    m_loaded = true;
    QString error;
    if (!m_store.load(m_path, &error))
        m_loadWarning = QStringLiteral("..Trusted Certificates Not Read (") + error +
                        QStringLiteral("): Only The System's Certificates Are Trusted");
}

QByteArray CertificateTrust::acceptedSha256(const QString& server, int port)
{
    ensureLoaded();
    return m_store.sha256For(server, port);
}

std::optional<QString> CertificateTrust::takeLoadWarning()
{
    // Handed over once; the warning is not set again, since loading runs at most once per object.
    std::optional<QString> warning = m_loadWarning;
    m_loadWarning.reset();
    return warning;
}

QString CertificateTrust::fingerprint(const QSslCertificate& certificate)
{
    const QByteArray digest = certificate.digest(QCryptographicHash::Sha256);
    // Hex byte pairs joined by colons and upper-cased, one pair for each of the digest's 32 bytes.
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

QString CertificateTrust::describe(const UnverifiedCertificate& u)
{
    const QSslCertificate& c = u.certificate;
    // The last arg call fills %3 to %8 in one pass; an empty subject or issuer shows as (none).
    return QStringLiteral("Server: %1:%2\nReason: %3\nSubject: %4\nIssuer: %5\n"
                          "Valid From: %6\nValid Until: %7\nSHA-256: %8")
        .arg(u.host)
        .arg(u.port)
        .arg(u.reason,
             names(c.subjectInfo(QSslCertificate::CommonName) +
                   c.subjectInfo(QSslCertificate::Organization)),
             names(c.issuerInfo(QSslCertificate::CommonName) +
                   c.issuerInfo(QSslCertificate::Organization)),
             c.effectiveDate().toUTC().toString(Qt::ISODate),
             c.expiryDate().toUTC().toString(Qt::ISODate), fingerprint(c));
}

bool CertificateTrust::trust(const UnverifiedCertificate& u, QString* error)
{
    ensureLoaded();
    return m_store.store(m_path,
                         TrustedCertificates::Entry{
                             u.host, u.port, u.certificate.digest(QCryptographicHash::Sha256)},
                         error);
}

bool CertificateTrust::askToTrust(const UnverifiedCertificate& u, QString* error)
{
    if (!m_prompter)
        return false;
    // The host is lower-cased so that the same server written in another case still matches an
    // earlier refusal.
    const QString asked = u.host.toLower() + QLatin1Char(' ') + QString::number(u.port) +
                          QLatin1Char(' ') + fingerprint(u.certificate);
    if (m_refused.contains(asked))
        return false;
    ensureLoaded();
    // A stored digest for this server and port means one was trusted before, so the question warns
    // of a change.
    const bool changed = !m_store.sha256For(u.host, u.port).isEmpty();
    const QString opening =
        changed
            ? QStringLiteral("The Certificate Of This Server Has CHANGED Since You Trusted It.\n"
                             "Trust Only If You Know Why It Changed.\n\n")
            : QStringLiteral("The Server's Certificate Could Not Be Verified.\n\n");
    const QString question = opening + describe(u) +
                             QStringLiteral("\n\nTrust This Certificate For This Server And Port?");
    if (!m_prompter->askYesNo(programTitle(), question)) {
        m_refused.insert(asked);
        return false;
    }
    return trust(u, error);
}
