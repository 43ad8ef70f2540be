#pragma once

#include <QList>
#include <QString>

class QTextCursor;
class QTextDocument;

// Document text in and out of the QTextDocument of an editor box. A lone LF
// is held as U+2028 with a character format of its own, so that a U+2028 the
// user typed or pasted stays a U+2028.
namespace editortext
{

// Replaces the cursor's selection by the text, or inserts it at the cursor.
// Lines break at CR LF and at a lone CR.
void insert(QTextCursor &cursor, const QString &text);

// The document's whole text.
QString read(const QTextDocument &document);

// What read() takes from the document, without making the text of it:
// linebreaks::fromWidget(raw, standIns) does that, on any thread.
struct Snapshot {
    QString raw;
    QList<qsizetype> standIns;
};
Snapshot snapshot(const QTextDocument &document);

// The text of the cursor's selection.
QString read(const QTextCursor &selection);

} // namespace editortext
