/*
 * Keeps the data folder's header cache file. Construction starts loading it in the background, and
 * saveIfModified writes it back only when it changed. The coordinator-bound constructor also hands
 * the cache to the coordinator and saves after each completed check run; the destructor undoes
 * both. File trouble is only reported through note.
 */
#include "app/header_cache_keeper.h"

#include "runs/run_coordinator.h"
#include "storage/header_cache_file.h"

HeaderCacheKeeper::HeaderCacheKeeper(RunCoordinator& runs, const QString& dataFolder,
                                     std::function<void(const QString&)> note)
    : HeaderCacheKeeper(dataFolder, std::move(note))
{
    // The delegated constructor has already started the load; this one then attaches the cache to
    // the coordinator.
    m_runs = &runs;
    m_runs->setHeaderCache(&m_cache);
    // The connection is stored so the destructor can cut it; otherwise a later completed run would
    // call into a destroyed keeper.
    m_saveAfterCheck = QObject::connect(m_runs, &RunCoordinator::checkRunCompleted, m_runs,
                                        [this] { saveIfModified(); });
}

HeaderCacheKeeper::HeaderCacheKeeper(const QString& dataFolder,
                                     std::function<void(const QString&)> note)
    : m_path(dataFolder + QLatin1Char('/') + HeaderCacheFileName), m_note(std::move(note))
{
    // Read while the program starts and connects: the first check to use
    // the cache waits for it, and hears then if it was thrown away.
    m_cache.loadInBackground(m_path, [this](const QString& error) {
        if (m_note)
            m_note(QStringLiteral("Header cache thrown away (") + error + QStringLiteral("): ") +
                   m_path);
    });
}

HeaderCacheKeeper::~HeaderCacheKeeper()
{
    QObject::disconnect(m_saveAfterCheck);
    // Detaches the cache so the coordinator no longer points at it once the keeper is gone.
    if (m_runs)
        m_runs->setHeaderCache(nullptr);
}

void HeaderCacheKeeper::saveIfModified()
{
    // An unchanged cache is never rewritten.
    if (!m_cache.isModified())
        return;
    QString error;
    if (!m_cache.save(m_path, &error) && m_note)
        m_note(QStringLiteral("Header cache not saved (") + error + QStringLiteral("): ") + m_path);
}
