#include "dialogs/pagechecklist.h"

#include "text/textdocument.h"

#include <QBrush>
#include <QPalette>
#include <algorithm>

PageCheckList::PageCheckList(TextDocument &document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document)
{
    connect(&m_document, &TextDocument::textChanged, this, &PageCheckList::textChanged);
}

void PageCheckList::begin()
{
    beginResetModel();
    m_entries.clear();
    m_edits.clear();
    m_checking = true;
    m_edited = false;
    endResetModel();
}

void PageCheckList::add(const std::vector<CheckMessage> &messages)
{
    if (messages.empty())
        return;
    const int first = int(m_entries.size());
    beginInsertRows({}, first, first + int(messages.size()) - 1);
    for (const CheckMessage &message : messages) {
        TextPlace place{message.position, false};
        if (place.position >= 0) {
            for (const Edit &edit : m_edits)
                movePlace(place, edit.position, edit.removed, edit.inserted);
        }
        m_entries.push_back({message, place});
    }
    endInsertRows();
}

void PageCheckList::finish()
{
    m_checking = false;
    m_edits.clear();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(m_entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Reports with no place, about the whole page, first.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return m_entries[a].place.position < m_entries[b].place.position;
    });
    std::vector<Entry> sorted;
    sorted.reserve(m_entries.size());
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = int(i);
        sorted.push_back(std::move(m_entries[order[i]]));
    }
    m_entries = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex &index : before)
        after.append(this->index(newRow[index.row()], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

qsizetype PageCheckList::placeAt(int row) const
{
    return m_entries[row].place.position;
}

bool PageCheckList::isGone(int row) const
{
    return m_entries[row].place.gone;
}

const CheckMessage &PageCheckList::messageAt(int row) const
{
    return m_entries[row].message;
}

int PageCheckList::count(CheckMessage::Level level) const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [level](const Entry &entry) { return entry.message.level == level; }));
}

void PageCheckList::textChanged(const TextChange &change)
{
    m_columns.reset();
    if (m_checking)
        m_edits.push_back({change.position, change.removed, change.inserted});
    if (!m_checking && m_entries.empty())
        return;
    for (Entry &entry : m_entries) {
        if (entry.place.position >= 0)
            movePlace(entry.place, change.position, change.removed, change.inserted);
    }
    if (!m_entries.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    if (!m_edited) {
        m_edited = true;
        emit editedAfterCheck();
    }
}

const TidyColumns &PageCheckList::columnsNow() const
{
    if (!m_columns)
        m_columns.emplace(m_document.version());
    return *m_columns;
}

int PageCheckList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int PageCheckList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PageCheckList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry &entry = m_entries[index.row()];
    const qsizetype position = entry.place.position;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case LineColumn:
            return position < 0 ? QVariant() : QVariant(m_document.lineOf(position) + 1);
        case ColumnColumn:
            return position < 0 ? QVariant() : QVariant(columnsNow().column(position));
        case KindColumn:
            return entry.message.level == CheckMessage::Level::Error ? QStringLiteral("エラー")
                                                                     : QStringLiteral("警告");
        case TextColumn:
            return checkMessageText(entry.message);
        }
        break;
    case Qt::ForegroundRole:
        if (entry.place.gone)
            return QPalette().brush(QPalette::Disabled, QPalette::Text);
        break;
    case Qt::ToolTipRole:
        if (entry.place.gone)
            return QStringLiteral("この場所の文字は、チェックの後の編集で削除されました。");
        if (index.column() == TextColumn)
            return checkMessageText(entry.message);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == LineColumn || index.column() == ColumnColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return {};
}

QVariant PageCheckList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case LineColumn:
        return QStringLiteral("行");
    case ColumnColumn:
        return QStringLiteral("桁");
    case KindColumn:
        return QStringLiteral("種類");
    case TextColumn:
        return QStringLiteral("内容");
    }
    return {};
}
