#include "platform/forward_page.h"

#include "platform/private_folder.h"
#include "platform/program_title.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString PageName = QStringLiteral("sign-in.html");

// The refresh forwards at once; the link serves a browser that blocks
// refreshes from local pages. Both hold the address escaped for HTML.
const char* const PageTemplate =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\"/>\n"
    "<meta name=\"referrer\" content=\"no-referrer\"/>\n"
    "<meta http-equiv=\"refresh\" content=\"0; url=%1\"/>\n"
    "<title>%2</title>\n"
    "</head>\n"
    "<body>\n"
    "<p>Going on to the sign-in page. If nothing happens, <a href=\"%1\">open it here</a>.</p>\n"
    "</body>\n"
    "</html>\n";

QString problemWith(const QUrl& target)
{
    const bool web =
        target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http");
    if (!target.isValid() || !web || target.host().isEmpty())
        return QStringLiteral("\"%1\" is not a web address").arg(target.toString());
    return {};
}

QByteArray pageText(const QUrl& target)
{
    const QString address = QString::fromLatin1(target.toEncoded()).toHtmlEscaped();
    return QString::fromLatin1(PageTemplate)
        .arg(address, (programTitle() + QStringLiteral(" Sign-In")).toHtmlEscaped())
        .toUtf8();
}

// The runtime folder, when it is the user's alone, lives in memory and is
// emptied at log-out: a page a crash left behind goes with it.
QString pageFolderBase()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    // Empty when TMPDIR names no folder: the page would go to the root.
    const QString temporary = QDir::tempPath();
    return temporary.isEmpty() ? QStringLiteral("/tmp") : temporary;
}

} // namespace

ForwardPage::ForwardPage() = default;

ForwardPage::~ForwardPage() = default;

bool ForwardPage::write(const QUrl& target, QString* error)
{
    remove();
    const QString problem = problemWith(target);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // A fresh folder of mode 0700 (mkdtemp): nothing in it can be a link
    // or a file someone else put there.
    const QString base = pageFolderBase();
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quorvamel-XXXXXX"));
    if (!folder->isValid()) {
        *error = QStringLiteral("cannot make a folder in %1: %2").arg(base, folder->errorString());
        return false;
    }
    QFile page(folder->filePath(PageName));
    const QByteArray text = pageText(target);
    if (!page.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        page.write(text) != text.size() || !page.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(page.fileName(), page.errorString());
        return false;
    }
    page.close();
    m_folder = std::move(folder);
    return true;
}

void ForwardPage::remove()
{
    m_folder.reset();
}

QString ForwardPage::filePath() const
{
    return m_folder ? m_folder->filePath(PageName) : QString();
}

QUrl ForwardPage::fileUrl() const
{
    return m_folder ? QUrl::fromLocalFile(filePath()) : QUrl();
}
