#pragma once

#include "books/header_cache.h"

#include <QMetaObject>
#include <QString>
#include <functional>

class RunCoordinator;

// The header cache of the data folder behind a run coordinator: read from
// its file in the background from now on, written back after each completed
// check run that changed it. Trouble with the file never stops the program (the cache is only a
// shortcut: a message it lacks is fetched); it is told through note.
class HeaderCacheKeeper
{
public:
    HeaderCacheKeeper(RunCoordinator& runs, const QString& dataFolder,
                      std::function<void(const QString&)> note);
    // A cache for several runs at once: the owner hands cache() to each and
    // calls saveIfModified() once, when the whole check completed, so no
    // run's save overwrites another's entries.
    HeaderCacheKeeper(const QString& dataFolder, std::function<void(const QString&)> note);
    ~HeaderCacheKeeper();
    HeaderCacheKeeper(const HeaderCacheKeeper&) = delete;
    HeaderCacheKeeper& operator=(const HeaderCacheKeeper&) = delete;

    HeaderCache& cache() { return m_cache; }
    const QString& path() const { return m_path; }
    // Writes the file when the cache changed since it was read or written.
    void saveIfModified();

private:
    RunCoordinator* m_runs = nullptr;
    HeaderCache m_cache;
    QString m_path;
    std::function<void(const QString&)> m_note;
    QMetaObject::Connection m_saveAfterCheck;
};
