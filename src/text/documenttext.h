#pragma once

#include "text/texttree.h"

#include <QString>

// The document as the file commands and the forms see it: its whole text,
// lines separated by CR LF, and the selection in the text box's terms.
// Positions and lengths count UTF-16 units, a CR LF as two.
class DocumentText
{
public:
    virtual ~DocumentText() = default;

    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;

    virtual qsizetype textLength() const = 0;
    virtual qsizetype selStart() const = 0;
    virtual void setSelStart(qsizetype position) = 0; // no selection, caret there
    virtual qsizetype selLength() const = 0;
    virtual void setSelLength(qsizetype length) = 0; // from selStart()
    virtual QString selText() const = 0;
    virtual void setSelText(const QString &text) = 0; // one undo step; caret after the text
    // The whole text becomes `text` in one undo step, the caret at the start.
    virtual void replaceAll(const QString &text) = 0;
    // [position, position + length) becomes `text` in one undo step; the
    // selection stays on the text it was on.
    virtual void replaceKeepingSelection(qsizetype position, qsizetype length,
                                         const QString &text) = 0;
    // The undo history's steps by name: the last one done (0: none), and
    // whether one is done still, neither undone nor dropped with the history.
    virtual quint64 lastStep() const = 0;
    virtual bool isDone(quint64 step) const = 0;
    // The text as it is now, to be read a leaf at a time.
    virtual TextTree version() const { return TextTree(text()); }
};
