#pragma once

#include "reference/lineindex.h"
#include "reference/textbuffer.h"

#include <QString>

// The document's text as it was kept before the tree: one gap buffer and an
// index of line starts, edited as TextDocument edited them, without undo.
class GapText
{
public:
    qsizetype length() const { return m_buffer.size(); }
    qsizetype lineCount() const { return m_lines.count(); }
    QString text() const { return m_buffer.text(); }
    QString mid(qsizetype position, qsizetype length) const
    {
        return m_buffer.mid(position, length);
    }
    void setText(const QString &text);
    void replace(qsizetype position, qsizetype length, QStringView text);

private:
    QChar at(qsizetype position) const { return m_buffer.at(position); }

    TextBuffer m_buffer;
    LineIndex m_lines;
};
