#pragma once

#include "text/documenttext.h"
#include "text/lineindex.h"
#include "text/textbuffer.h"

#include <QObject>

#include <functional>
#include <vector>

// [position, position + removed) became `inserted` units. The lines from
// `line` to `line + linesRemoved` became those from `line` to
// `line + linesInserted`; lines before `line` kept their starts.
struct TextChange {
    qsizetype position = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    qsizetype line = 0;
    qsizetype linesRemoved = 0;
    qsizetype linesInserted = 0;
    // The units removed, shared with the undo step; empty when setText
    // replaced the whole text.
    QString removedText;
};

// The document: its text exactly as given, each unit as itself, CR LF as two.
// A line ends at CR LF, at a CR not followed by LF and at an LF not preceded
// by CR. Holds the selection and the undo history, grouped by user action.
// The caret and the anchor never stand between the CR and the LF of a CR LF.
class TextDocument : public QObject, public DocumentText
{
    Q_OBJECT

public:
    // A typed edit that follows a typed edit right where it ended joins its
    // undo step; every other edit is a step of its own.
    enum class EditKind { Action, Typing };

    explicit TextDocument(QObject *parent = nullptr);

    qsizetype length() const { return m_buffer.size(); }
    QChar at(qsizetype position) const { return m_buffer.at(position); }
    QString mid(qsizetype position, qsizetype length) const;
    QString text() const override { return m_buffer.text(); }
    void setText(const QString &text) override; // caret to the start, undo history cleared
    void replaceAll(const QString &text) override;

    // Told of the most lines an edit may leave before it changes anything, so
    // that a view keeping something per line can take its room then too.
    void setLineRoomWatcher(std::function<void(qsizetype lines)> watcher)
    {
        m_lineRoomWatcher = std::move(watcher);
    }

    qsizetype lineCount() const { return m_lines.count(); }
    qsizetype lineStart(qsizetype line) const { return m_lines.start(line); }
    qsizetype lineEnd(qsizetype line) const; // before the line's break
    qsizetype lineOf(qsizetype position) const { return m_lines.lineOf(position); }
    QString lineText(qsizetype line) const;

    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    void setSelection(qsizetype anchor, qsizetype caret);
    bool hasSelection() const { return m_anchor != m_caret; }

    QString selText() const override;
    void setSelText(const QString &text) override;
    qsizetype selStart() const override { return qMin(m_anchor, m_caret); }
    void setSelStart(qsizetype position) override;
    qsizetype selLength() const override { return qAbs(m_caret - m_anchor); }
    void setSelLength(qsizetype length) override;
    qsizetype textLength() const override { return length(); }

    // Replaces the selection; the caret ends after the new text.
    void replaceSelection(const QString &text, EditKind kind);
    void replace(qsizetype position, qsizetype length, const QString &text, EditKind kind);
    // Room for `units` more, taken before an edit that must not fail half-way.
    void reserve(qsizetype units) { m_buffer.reserve(units); }

    // The edits between the outermost begin and its end are one undo step.
    void beginAction();
    void endAction();

    bool canUndo() const { return m_done > 0; }
    bool canRedo() const { return m_done < m_steps.size(); }
    void undo();
    void redo();

    // A caret position: inside the text and not inside a CR LF.
    qsizetype snapped(qsizetype position) const;

signals:
    // Sent for each edit, before the selection takes its place after it.
    void textChanged(const TextChange &change);
    void selectionChanged();

private:
    struct Edit {
        qsizetype position;
        QString removed;
        QString inserted;
    };
    struct Step {
        std::vector<Edit> edits;
        qsizetype anchorBefore;
        qsizetype caretBefore;
        qsizetype anchorAfter = 0;
        qsizetype caretAfter = 0;
        bool typing = false;
    };

    bool joinsLastStep(qsizetype position, qsizetype length, EditKind kind) const;
    qsizetype firstLineChangedBy(qsizetype position) const;
    qsizetype linesRemovedBy(qsizetype position, qsizetype length) const;
    // Buffer room for `units` more and line-index room for `starts` more.
    void reserveFor(qsizetype units, qsizetype starts);
    // The room a step's edits need, taken; the vector holds the new starts
    // of each edit in turn.
    std::vector<qsizetype> roomForStep(const Step &step, bool backwards);
    void applyStep(const Step &step, bool backwards, std::vector<qsizetype> &starts);
    // Allocates nothing once room for the edit and `starts` (at least as
    // many as the edit makes) has been taken.
    TextChange changeText(qsizetype position, qsizetype length, QStringView text,
                          const QString &removed, std::vector<qsizetype> &starts);
    void moveSelection(qsizetype anchor, qsizetype caret);

    std::function<void(qsizetype)> m_lineRoomWatcher;
    TextBuffer m_buffer;
    LineIndex m_lines;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    std::vector<Step> m_steps;
    std::size_t m_done = 0;
    bool m_typingOpen = false; // the last step may take more typing
    int m_actionDepth = 0;
    bool m_actionStarted = false;
};
