#pragma once

#include "text/texttree.h"

#include <QString>

// The document as the file commands see it: its whole text, lines separated by
// CR LF. The editor box is one; tests use plain strings.
class DocumentText
{
public:
    virtual ~DocumentText() = default;

    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    // The text as it is now, to be read a leaf at a time.
    virtual TextTree version() const { return TextTree(text()); }
};
