#pragma once

#include "text/documenttext.h"
#include "text/texttree.h"

#include <QObject>
#include <array>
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
    // A run of typing, of Backspace or of Delete is one undo step: an edit
    // of such a kind that goes on from where the last one of its kind left
    // the caret joins its step. Every other edit is a step of its own.
    enum class EditKind { Action, Typing, DeletionBackward, DeletionForward };

    explicit TextDocument(QObject *parent = nullptr);
    // Leaves of `leafUnits` units; short ones put every seam within a test's reach.
    explicit TextDocument(qsizetype leafUnits, QObject *parent = nullptr);

    qsizetype length() const { return m_text.length(); }
    QChar at(qsizetype position) const;
    QString mid(qsizetype position, qsizetype length) const;
    QString text() const override { return m_text.text(); }
    void setText(const QString &text) override; // caret to the start, undo history cleared
    void replaceAll(const QString &text) override;
    void replaceKeepingSelection(qsizetype position, qsizetype length,
                                 const QString &text) override;
    // The text as it is now, for any thread to read while this one edits on.
    TextTree version() const override { return m_text; }

    // Told of the most lines an edit may leave before it changes anything, so
    // that a view keeping something per line can take its room then too.
    void setLineRoomWatcher(std::function<void(qsizetype lines)> watcher)
    {
        m_lineRoomWatcher = std::move(watcher);
    }

    qsizetype lineCount() const { return m_text.lineCount(); }
    qsizetype lineStart(qsizetype line) const;
    qsizetype lineEnd(qsizetype line) const; // before the line's break
    qsizetype lineOf(qsizetype position) const;
    // Each CR LF counted as one character, as a text with LF line ends
    // counts: screen readers read the text so. The position back is never
    // inside a CR LF.
    qsizetype foldedOffset(qsizetype position) const
    {
        return position - m_text.crLfsBefore(position);
    }
    qsizetype positionOfFolded(qsizetype folded) const { return m_text.positionOfFolded(folded); }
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
    // An edit makes its new version before it takes its place, so a failed
    // one changes nothing and needs no room ahead.
    void reserve(qsizetype) {}

    // The edits between the outermost begin and its end are one undo step.
    void beginAction();
    void endAction();

    // Names the last step done (0: none), for a caller that must tell later
    // whether it is still done.
    quint64 lastStep() const override { return m_done > 0 ? m_steps[m_done - 1].serial : 0; }
    // Neither undone nor dropped with the history.
    bool isDone(quint64 step) const override;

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
        qsizetype anchorBefore = 0;
        qsizetype caretBefore = 0;
        qsizetype anchorAfter = 0;
        qsizetype caretAfter = 0;
        EditKind kind = EditKind::Action;
        quint64 serial = 0; // grows with each new step
    };

    // A version after one edit of a step, and the change that leads to it.
    struct Version {
        TextTree text;
        TextChange change;
    };

    bool joinsLastStep(qsizetype position, qsizetype length, const QString &text,
                       EditKind kind) const;
    // Every version a step's edits make, undone when `backwards`: all are made
    // before the first takes its place, so that a step is undone whole or not at all.
    std::vector<Version> versionsOf(const std::vector<Edit> &edits, bool backwards) const;
    void take(std::vector<Version> &versions);
    void moveSelection(qsizetype anchor, qsizetype caret);
    // The cached lines of leaves the edit kept stay, moved with the text.
    void setTree(TextTree text, const TextTree::Kept *kept = nullptr);
    TextTree::LeafLines &lineCacheSlot() const;
    const TextTree::LeafLines *
    cached(const std::function<bool(const TextTree::LeafLines &)> &holds) const;

    std::function<void(qsizetype)> m_lineRoomWatcher;
    TextTree m_text;
    qsizetype m_leafUnits;
    // The lines of the leaves asked about last: a view asks about the lines
    // on screen again and again.
    mutable std::array<TextTree::LeafLines, 8> m_lineCache;
    mutable std::size_t m_nextCacheSlot = 0;
    mutable std::size_t m_lastHit = 0;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    std::vector<Step> m_steps;
    std::size_t m_done = 0;
    quint64 m_lastSerial = 0;
    EditKind m_openRun = EditKind::Action; // the run the last step may take more of
    int m_actionDepth = 0;
    bool m_actionStarted = false;
};
