#include "books/header_cache.h"

#include "storage/header_cache_file.h"

namespace {

// What a held block costs beyond its id and bytes: the hash node and the
// two arrays' headers. Also more than the file spends on it (two lengths),
// so a cache within its budget always writes a file the load accepts.
constexpr qint64 BlockOverhead = 128;
// A mailbox's table and key beyond the key's characters; the key's UTF-8
// in the file takes at most 3 bytes a character.
constexpr qint64 MailboxOverhead = 256;
constexpr qint64 BytesPerKeyCharacter = 3;
// The file's magic, version, count and checksum.
constexpr qint64 FileFramingBytes = 8 + 4 + 4 + 4;

qint64 blockCost(QByteArrayView uid, QByteArrayView headerBlock)
{
    return BlockOverhead + uid.size() + headerBlock.size();
}

qint64 keyCost(const MailboxKey& key)
{
    return MailboxOverhead + BytesPerKeyCharacter * (key.server.size() + key.userName.size());
}

} // namespace

std::optional<QByteArray> HeaderCache::find(const MailboxKey& mailbox, const QByteArray& uid) const
{
    settle();
    const auto box = m_held.mailboxes.constFind(mailbox);
    if (box == m_held.mailboxes.constEnd())
        return std::nullopt;
    box->used = true;
    const auto block = box->blocks.constFind(uid);
    if (block == box->blocks.constEnd())
        return std::nullopt;
    return *block;
}

void HeaderCache::store(const MailboxKey& mailbox, const QByteArray& uid,
                        const QByteArray& headerBlock)
{
    settle();
    auto box = m_held.mailboxes.find(mailbox);
    if (box != m_held.mailboxes.end()) {
        box->used = true;
        const auto old = box->blocks.constFind(uid);
        if (old != box->blocks.constEnd()) {
            if (*old == headerBlock)
                return;
            // Dropped first: should the new block not fit, the message is
            // fetched again rather than shown from the old one.
            const qint64 cost = blockCost(uid, *old);
            box->blocks.erase(old);
            box->blockBytes -= cost;
            m_held.bytes -= cost;
            m_held.modified = true;
        }
    }
    const qint64 cost =
        blockCost(uid, headerBlock) + (box == m_held.mailboxes.end() ? keyCost(mailbox) : 0);
    while (m_held.bytes + cost > m_budget) {
        if (!evictUnusedMailbox(mailbox))
            return;
    }
    addBlock(mailboxFor(mailbox), uid, headerBlock);
}

HeaderCache::Mailbox& HeaderCache::mailboxFor(const MailboxKey& key)
{
    auto box = m_held.mailboxes.find(key);
    if (box == m_held.mailboxes.end()) {
        box = m_held.mailboxes.insert(key, Mailbox());
        box->keyBytes = keyCost(key);
        m_held.bytes += box->keyBytes;
        m_held.modified = true;
    }
    return *box;
}

void HeaderCache::addBlock(Mailbox& box, const QByteArray& uid, const QByteArray& headerBlock)
{
    const qint64 cost = blockCost(uid, headerBlock);
    box.blocks.insert(uid, headerBlock);
    box.blockBytes += cost;
    m_held.bytes += cost;
    m_held.modified = true;
}

bool HeaderCache::evictUnusedMailbox(const MailboxKey& keep)
{
    for (auto box = m_held.mailboxes.begin(); box != m_held.mailboxes.end(); ++box) {
        if (!box->used && box.key() != keep) {
            removeMailbox(box);
            return true;
        }
    }
    return false;
}

void HeaderCache::removeMailbox(QHash<MailboxKey, Mailbox>::iterator box)
{
    m_held.bytes -= box->keyBytes + box->blockBytes;
    m_held.mailboxes.erase(box);
    m_held.modified = true;
}

void HeaderCache::retainOnly(const MailboxKey& mailbox, const QSet<QByteArray>& uids)
{
    settle();
    const auto box = m_held.mailboxes.find(mailbox);
    if (box == m_held.mailboxes.end())
        return;
    box->used = true;
    for (auto block = box->blocks.begin(); block != box->blocks.end();) {
        if (uids.contains(block.key())) {
            ++block;
            continue;
        }
        const qint64 cost = blockCost(block.key(), block.value());
        box->blockBytes -= cost;
        m_held.bytes -= cost;
        m_held.modified = true;
        block = box->blocks.erase(block);
    }
    // An emptied mailbox gives back its key's share too.
    if (box->blocks.isEmpty())
        removeMailbox(box);
}

void HeaderCache::clear()
{
    settle();
    if (!m_held.mailboxes.isEmpty())
        m_held.modified = true;
    m_held.mailboxes.clear();
    m_held.bytes = 0;
}

qsizetype HeaderCache::blockCount() const
{
    settle();
    qsizetype count = 0;
    for (const Mailbox& box : m_held.mailboxes)
        count += box.blocks.size();
    return count;
}

bool HeaderCache::load(const QString& path, QString* error)
{
    settle();
    m_held = {};
    // Entry by entry straight into the tables, each copied only when it
    // fits: a file of millions of tiny entries costs its own bytes and what
    // the budget lets in, never a list of every entry besides. A file from
    // a larger budget keeps what fits, in its order.
    MailboxKey key;
    Mailbox* box = nullptr; // key's, once it holds something
    const HeaderCacheFileSink sink{
        [&](const QString& server, qint32 port, const QString& userName) {
            key = MailboxKey{server, port, userName};
            const auto found = m_held.mailboxes.find(key);
            box = found == m_held.mailboxes.end() ? nullptr : &*found;
        },
        [&](QByteArrayView uid, QByteArrayView block) {
            if (m_held.bytes + blockCost(uid, block) + (box ? 0 : keyCost(key)) > m_budget)
                return;
            if (!box)
                box = &mailboxFor(key);
            // Looked up without a copy; of an id given twice the first counts.
            if (box->blocks.contains(QByteArray::fromRawData(uid.data(), uid.size())))
                return;
            addBlock(*box, uid.toByteArray(), block.toByteArray());
        }};
    if (!readHeaderCacheFile(path, m_budget + FileFramingBytes, sink, error)) {
        m_held = {};
        m_held.modified = true;
        return false;
    }
    // Nothing loaded counts as used until a check looks at it.
    for (Mailbox& loaded : m_held.mailboxes)
        loaded.used = false;
    m_held.modified = false;
    return true;
}

void HeaderCache::loadInBackground(const QString& path,
                                   std::function<void(const QString&)> thrownAway)
{
    settle();
    m_held = {};
    m_thrownAway = std::move(thrownAway);
    // The worker fills a cache of its own; nothing here is touched until
    // settle() takes its result in on this thread.
    m_loading = std::async(std::launch::async, [path, budget = m_budget] {
        HeaderCache worker(budget);
        LoadResult result;
        result.whole = worker.load(path, &result.error);
        result.contents = std::move(worker.m_held);
        return result;
    });
}

void HeaderCache::settle() const
{
    if (!m_loading.valid())
        return;
    LoadResult result = m_loading.get();
    m_held = std::move(result.contents);
    const auto thrownAway = std::exchange(m_thrownAway, nullptr);
    if (!result.whole && thrownAway)
        thrownAway(result.error);
}

bool HeaderCache::save(const QString& path, QString* error)
{
    settle();
    QList<CachedMailbox> mailboxes;
    mailboxes.reserve(m_held.mailboxes.size());
    for (auto box = m_held.mailboxes.cbegin(); box != m_held.mailboxes.cend(); ++box) {
        CachedMailbox m{box.key().server, box.key().port, box.key().userName, {}};
        m.headers.reserve(box->blocks.size());
        for (auto block = box->blocks.cbegin(); block != box->blocks.cend(); ++block)
            m.headers.append(CachedHeader{block.key(), block.value()});
        mailboxes.append(m);
    }
    if (!writeHeaderCacheFile(path, mailboxes, error))
        return false;
    m_held.modified = false;
    return true;
}
