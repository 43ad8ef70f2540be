#pragma once

#include "editor/textviewlayout.h"
#include "text/textdocument.h"

#include <QElapsedTimer>

// A document and its view's layout hearing of its edits, coloured.
struct Coloured {
    TextDocument document;
    TextViewLayout layout{document};

    explicit Coloured(const QString &text = QString())
    {
        layout.setWidth(100000);
        layout.setColoured(true);
        QObject::connect(&document, &TextDocument::textChanged,
                         [this](const TextChange &change) { layout.changed(change); });
        if (!text.isEmpty())
            document.setText(text);
    }
};

// Every line's colours derived, however many slices it takes.
inline void settleAll(TextViewLayout &layout)
{
    QElapsedTimer clock;
    clock.start();
    while (layout.hasColoursToSettle())
        layout.settleColours(clock, clock.elapsed() + 1000);
}
