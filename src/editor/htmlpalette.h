#pragma once

#include "html/htmltokenizer.h"

#include <QColor>
#include <QTextCharFormat>

// The colour of each kind of HTML text on the box's white: each at least
// 4.5:1 against it, and apart from the others and from the black of text in
// lightness or in blue against yellow, as a deuteranope sees them too.
QColor htmlColour(html::Kind kind);

// A format drawing text in the kind's colour.
const QTextCharFormat &htmlFormat(html::Kind kind);
