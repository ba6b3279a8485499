#pragma once

#include <QString>
#include <QUrl>
#include <memory>

class QTemporaryDir;

// A page on disk that sends the browser on to an address, so that the
// address never stands on the command line of the browser or of the
// opener that starts it, where every local user can read it: they are
// given the page's file:// address instead. The page is this user's alone
// (mode 0600 in a fresh folder of mode 0700), in the runtime folder when
// that is the user's alone, else in the temporary folder. It goes with
// this object, or at remove().
class ForwardPage
{
public:
    ForwardPage();
    ~ForwardPage();
    ForwardPage(const ForwardPage&) = delete;
    ForwardPage& operator=(const ForwardPage&) = delete;

    // Writes the page leading to target (http or https only) in place of
    // one written before. False with the reason, and no page, when not.
    bool write(const QUrl& target, QString* error);
    // Removes the page and its folder; nothing when there is none.
    void remove();

    // Empty when there is no page.
    QString filePath() const;
    QUrl fileUrl() const;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};
