#pragma once

#include <QString>

// The document as the file commands see it: its whole text, lines separated by
// CR LF. The editor box is one; tests use plain strings.
class DocumentText
{
public:
    virtual ~DocumentText() = default;

    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    // The whole text becomes `text` in one undo step, the caret at the start.
    virtual void replaceAll(const QString &text) = 0;
};
