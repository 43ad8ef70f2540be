#pragma once

#include "check/checkrecords.h"
#include "check/checktext.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>

class TextDocument;
struct TextChange;

// The reports of one check as the dialog lists them: line, column, kind and
// text. Each keeps its place on the text it named while the document is edited,
// during the check and after it, and the line and column shown are that
// place's now; a place whose text was deleted is shown as gone.
class PageCheckList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { LineColumn, ColumnColumn, KindColumn, TextColumn, ColumnCount };

    explicit PageCheckList(TextDocument &document, QObject *parent = nullptr);

    // Empties the list for a check of the text as it is now: the reports to
    // come are in its terms, and edits from now on move them.
    void begin();
    void add(const std::vector<CheckMessage> &messages);
    // The check is over: the reports in the order of their places.
    void finish();

    qsizetype placeAt(int row) const;
    bool isGone(int row) const;
    const CheckMessage &messageAt(int row) const;
    int count(CheckMessage::Level level) const;
    // The document was edited after the text that was checked.
    bool isEdited() const { return m_edited; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void editedAfterCheck();

private:
    struct Entry {
        CheckMessage message;
        TextPlace place;
    };
    struct Edit {
        qsizetype position;
        qsizetype removed;
        qsizetype inserted;
    };

    void textChanged(const TextChange &change);
    const TidyColumns &columnsNow() const;

    TextDocument &m_document;
    std::vector<Entry> m_entries;
    // The edits since the text that is being checked, for reports still to come.
    std::vector<Edit> m_edits;
    bool m_checking = false;
    bool m_edited = false;
    mutable std::optional<TidyColumns> m_columns; // of the text as it is now
};
