#pragma once

#include <QString>
#include <QStringView>

// UTF-16 units with a gap at the place of the last change. A text given to
// reset() is shared, not copied, until the first change.
class TextBuffer
{
public:
    qsizetype size() const { return m_data.size() - m_gapLength; }
    QChar at(qsizetype index) const
    {
        return m_data.constData()[index < m_gapStart ? index : index + m_gapLength];
    }

    void reset(const QString &text);
    QString mid(qsizetype position, qsizetype length) const;
    QString text() const;
    // The units of [position, position + length) as they lie, without a copy
    // when the gap is not inside them.
    QStringView view(qsizetype position, qsizetype length) const;
    void replace(qsizetype position, qsizetype length, QStringView text);
    // Room for `units` more, so that a replace() adding at most that many
    // allocates nothing.
    void reserve(qsizetype units);

private:
    void moveGapTo(qsizetype position);
    void grow(qsizetype needed);

    QString m_data;
    qsizetype m_gapStart = 0;
    qsizetype m_gapLength = 0;
};
