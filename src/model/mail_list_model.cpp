/*
 * Holds the mail list rows and, in front of any flat model, a proxy that holds back rows appended
 * at the end. The proxy counts the source rows the view sees in m_shown. Appends at or past it
 * wait, and a single-shot timer shows them in one insert at most once per interval. Inserts and
 * removals among shown rows, changes to them and resets pass through. Shapes a flat list never
 * takes are shown as resets.
 */
#include "model/mail_list_model.h"

namespace {

const char* const kHeaders[MailListModel::ColumnCount] = {
    " Display Name", "Username", "From", "Subject", "Date Sent", "Server", "Port"};

// Returns a reference into the item, so no string is copied; the default branch answers the port
// column and any column past it.
const QString& columnText(const MailItem& item, int column)
{
    switch (column) {
    case MailListModel::DisplayNameColumn:
        return item.displayName;
    case MailListModel::UserNameColumn:
        return item.userName;
    case MailListModel::FromColumn:
        return item.from;
    case MailListModel::SubjectColumn:
        return item.subject;
    case MailListModel::DateSentColumn:
        return item.dateSent;
    case MailListModel::ServerColumn:
        return item.server;
    default:
        return item.port;
    }
}

bool isCheckedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A bool true counts as checked; an int counts only when it equals Qt::Checked, so
    // Qt::PartiallyChecked unchecks the row.
    return value.toInt() == Qt::Checked;
}

} // namespace

MailListModel::MailListModel(QObject* parent) : QAbstractTableModel(parent) {}

int MailListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int MailListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MailListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const MailItem& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell's own text, so cut-off text can still be read.
        return columnText(item, index.column());
    case Qt::CheckStateRole:
        if (index.column() != DisplayNameColumn || !m_checkBoxesShown)
            return {};
        return item.checked ? Qt::Checked : Qt::Unchecked;
    case NumberRole:
        return item.number;
    case ImageRole:
        return QVariant::fromValue(item.image);
    case MarkRole:
        return QVariant::fromValue(item.mark);
    default:
        return {};
    }
}

bool MailListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !validRow(index.row()))
        return false;
    switch (role) {
    case Qt::CheckStateRole:
        // Accepted even while check boxes are hidden, as the header allows; true is returned even
        // when the state did not change.
        if (index.column() != DisplayNameColumn)
            return false;
        setChecked(index.row(), isCheckedValue(value));
        return true;
    case ImageRole: {
        // Only a value holding exactly a MailImage is taken, and only Seen or New; any other image
        // is refused with false.
        if (value.metaType() != QMetaType::fromType<MailImage>())
            return false;
        const auto image = value.value<MailImage>();
        if (image != MailImage::Seen && image != MailImage::New)
            return false;
        setImage(index.row(), image);
        return true;
    }
    default:
        return false;
    }
}

Qt::ItemFlags MailListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == DisplayNameColumn && m_checkBoxesShown)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}

void MailListModel::appendItem(const MailItem& item)
{
    const int row = int(m_items.size());
    // Rows are always appended at the end, so the new row's number is the old count.
    beginInsertRows({}, row, row);
    m_items.append(item);
    endInsertRows();
}

void MailListModel::appendItems(const QVector<MailItem>& items)
{
    // beginInsertRows with a last row below the first is not allowed, so an empty batch does
    // nothing; three rows plus two gives rows 3 to 4.
    if (items.isEmpty())
        return;
    const int row = int(m_items.size());
    beginInsertRows({}, row, row + int(items.size()) - 1);
    m_items.append(items);
    endInsertRows();
}

void MailListModel::setMark(int row, RowMark mark)
{
    // An unchanged value or a row out of range sends no dataChanged, so repeated calls cost views
    // nothing.
    if (!validRow(row) || m_items[row].mark == mark)
        return;
    m_items[row].mark = mark;
    emitRowChanged(row, DisplayNameColumn, DisplayNameColumn, {MarkRole});
}

void MailListModel::setImage(int row, MailImage image)
{
    if (!validRow(row) || m_items[row].image == image)
        return;
    m_items[row].image = image;
    emitRowChanged(row, DisplayNameColumn, DisplayNameColumn, {ImageRole, Qt::DecorationRole});
}

void MailListModel::setChecked(int row, bool checked)
{
    if (!validRow(row) || m_items[row].checked == checked)
        return;
    m_items[row].checked = checked;
    emitRowChanged(row, DisplayNameColumn, DisplayNameColumn, {Qt::CheckStateRole});
}

void MailListModel::clearItems()
{
    // One reset rather than removing rows, so a view drops every row in one step.
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void MailListModel::removeItemAt(int row)
{
    if (!validRow(row))
        return;
    beginRemoveRows({}, row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

void MailListModel::setCheckBoxesShown(bool shown)
{
    if (m_checkBoxesShown == shown)
        return;
    m_checkBoxesShown = shown;
    // With no rows, index(-1, 0) would be invalid, so nothing is announced; the flags of column 0
    // change too.
    if (!m_items.isEmpty())
        emit dataChanged(index(0, DisplayNameColumn),
                         index(int(m_items.size()) - 1, DisplayNameColumn), {Qt::CheckStateRole});
}

void MailListModel::emitRowChanged(int row, int firstColumn, int lastColumn,
                                   const QList<int>& roles)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn), roles);
}

BatchedRowsProxy::BatchedRowsProxy(QObject* parent)
    : QAbstractProxyModel(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &BatchedRowsProxy::flush);
}

void BatchedRowsProxy::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    // Drops every link to the previous source before the new one is attached, so its signals can
    // no longer change m_shown.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_timer->stop();
    // An invalid clock makes the first append after a new source show at once.
    m_sinceFlush.invalidate();
    QAbstractProxyModel::setSourceModel(source);
    // Rows the source already has are shown at once; only later appends are batched.
    m_shown = source ? source->rowCount() : 0;
    if (source) {
        using M = QAbstractItemModel;
        using P = BatchedRowsProxy;
        m_connections = {
            connect(source, &M::rowsAboutToBeInserted, this, &P::sourceRowsAboutToBeInserted),
            connect(source, &M::rowsInserted, this, &P::sourceRowsInserted),
            connect(source, &M::rowsAboutToBeRemoved, this, &P::sourceRowsAboutToBeRemoved),
            connect(source, &M::rowsRemoved, this, &P::sourceRowsRemoved),
            connect(source, &M::dataChanged, this, &P::sourceDataChanged),
            connect(source, &M::headerDataChanged, this, &M::headerDataChanged),
            connect(source, &M::modelAboutToBeReset, this, &P::beginSourceReset),
            connect(source, &M::modelReset, this, &P::endSourceReset),
            // Shapes a flat list never takes: shown as a reset.
            connect(source, &M::layoutAboutToBeChanged, this, &P::beginSourceReset),
            connect(source, &M::layoutChanged, this, &P::endSourceReset),
            connect(source, &M::rowsAboutToBeMoved, this, &P::beginSourceReset),
            connect(source, &M::rowsMoved, this, &P::endSourceReset),
            connect(source, &M::columnsAboutToBeInserted, this, &P::beginSourceReset),
            connect(source, &M::columnsInserted, this, &P::endSourceReset),
            connect(source, &M::columnsAboutToBeRemoved, this, &P::beginSourceReset),
            connect(source, &M::columnsRemoved, this, &P::endSourceReset),
            connect(source, &QObject::destroyed, this,
                    [this] {
                        // A destroyed source leaves the proxy empty and stops any pending flush.
                        beginResetModel();
                        m_shown = 0;
                        m_timer->stop();
                        endResetModel();
                    }),
        };
    }
    endResetModel();
}

void BatchedRowsProxy::flush()
{
    // The clock restarts even when nothing is pending, so the next append waits a full interval.
    m_timer->stop();
    m_sinceFlush.start();
    const int total = sourceModel() ? sourceModel()->rowCount() : 0;
    if (total <= m_shown)
        return;
    // Pending rows are always the source's last rows, so one insert from m_shown to the end shows
    // them in order.
    beginInsertRows({}, m_shown, total - 1);
    m_shown = total;
    endInsertRows();
}

int BatchedRowsProxy::pendingRows() const
{
    return sourceModel() ? sourceModel()->rowCount() - m_shown : 0;
}

void BatchedRowsProxy::schedule()
{
    // Shows at once when no batch was shown since the last reset or the interval has passed;
    // otherwise one timer covers the remaining time. With 200 ms and a flush 50 ms ago it fires
    // after 150 ms, and later appends do not restart it.
    if (!m_sinceFlush.isValid() || m_sinceFlush.elapsed() >= m_intervalMs)
        flush();
    else if (!m_timer->isActive())
        m_timer->start(int(m_intervalMs - m_sinceFlush.elapsed()));
}

void BatchedRowsProxy::sourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    m_forwardedLast = -1;
    // An insert before m_shown is forwarded at once, since rows after it shift in the view.
    if (parent.isValid() || first >= m_shown)
        return; // pending rows stay together at the end
    beginInsertRows({}, first, last);
    m_forwardedLast = last;
}

void BatchedRowsProxy::sourceRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    // No insert was begun for these rows, so they stay pending until the next flush.
    if (m_forwardedLast < 0) {
        schedule();
        return;
    }
    // The forwarded rows come before the pending ones, so they are added to the shown count.
    m_shown += last - first + 1;
    m_forwardedLast = -1;
    endInsertRows();
}

void BatchedRowsProxy::sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    m_forwardedLast = -1;
    if (parent.isValid() || first >= m_shown)
        return; // pending rows leave unseen
    // Only the shown part of a removal is forwarded; removing source rows 3 to 9 with 5 shown
    // forwards rows 3 to 4.
    m_forwardedLast = std::min(last, m_shown - 1);
    beginRemoveRows({}, first, m_forwardedLast);
}

void BatchedRowsProxy::sourceRowsRemoved(const QModelIndex& parent, int first, int)
{
    if (parent.isValid() || m_forwardedLast < 0)
        return;
    // Pending rows that went with the removal never counted toward m_shown, so only the forwarded
    // count is taken off.
    m_shown -= m_forwardedLast - first + 1;
    m_forwardedLast = -1;
    endRemoveRows();
}

void BatchedRowsProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles)
{
    // Changes to pending rows are dropped; the view reads those rows fresh when they are shown.
    if (topLeft.parent().isValid() || topLeft.row() >= m_shown)
        return;
    // index() answers rows past m_shown with an invalid index, so the range is clipped to the
    // shown rows.
    const int bottom = std::min(bottomRight.row(), m_shown - 1);
    emit dataChanged(index(topLeft.row(), topLeft.column()), index(bottom, bottomRight.column()),
                     roles);
}

void BatchedRowsProxy::beginSourceReset()
{
    beginResetModel();
    m_timer->stop();
}

void BatchedRowsProxy::endSourceReset()
{
    // After a reset every source row is shown at once.
    m_shown = sourceModel() ? sourceModel()->rowCount() : 0;
    m_sinceFlush.invalidate(); // the first row after a reset shows at once
    endResetModel();
}

QModelIndex BatchedRowsProxy::index(int row, int column, const QModelIndex& parent) const
{
    // Pending rows get no index, so views and mapFromSource cannot reach them.
    if (parent.isValid() || row < 0 || row >= m_shown || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex BatchedRowsProxy::parent(const QModelIndex&) const
{
    return {};
}

int BatchedRowsProxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int BatchedRowsProxy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool BatchedRowsProxy::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && m_shown > 0;
}

QModelIndex BatchedRowsProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    return sourceModel()->index(proxyIndex.row(), proxyIndex.column());
}

QModelIndex BatchedRowsProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.parent().isValid())
        return {};
    // Goes through index(), so a pending source row maps to an invalid index.
    return index(sourceIndex.row(), sourceIndex.column());
}

QVariant BatchedRowsProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}
