#pragma once
// The steps that the editor box's sequence tables name.
#include "editor/editorbox.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>

// "line 1" to "line N", joined by CR LF.
inline QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QStringLiteral("\r\n"));
}

// The height of a row in `font` as Qt lays it out, rounded up from the font's.
inline qreal laidOutRowHeight(const QFont &font)
{
    QTextLayout layout(QStringLiteral("line"), font);
    layout.beginLayout();
    const QTextLine row = layout.createLine();
    layout.endLayout();
    return row.height();
}

// One step: a key as QKeySequence names it ("Shift+Up"), "click N" or
// "shift-click N" at the character at N, "wheel N" notches down, "thumb" to
// the bottom of the bar, "jump L" the caret to line L's start as a search
// takes it, "type TEXT". "*K" after a step repeats it K times, "*page" as
// many times as `page` says.
inline void play(EditorBox &view, const QString &step, int page)
{
    const qsizetype star = step.lastIndexOf(u'*');
    const QString count = star > 0 ? step.mid(star + 1) : QStringLiteral("1");
    const int times = count == QStringLiteral("page") ? page : count.toInt();
    const QString what = star > 0 ? step.left(star) : step;
    for (int n = 0; n < times; ++n) {
        if (what.startsWith(QStringLiteral("click ")) ||
            what.startsWith(QStringLiteral("shift-click "))) {
            const qsizetype at = what.section(u' ', 1).toLongLong();
            const bool shift = what.startsWith(u's');
            QTest::mouseClick(view.viewport(), Qt::LeftButton,
                              shift ? Qt::ShiftModifier : Qt::NoModifier,
                              view.characterRect(at).topLeft() + QPoint(1, 2));
        } else if (what.startsWith(QStringLiteral("wheel "))) {
            const QPointF at(50, 50);
            QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, -120 * what.section(u' ', 1).toInt()), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &wheel);
        } else if (what == QStringLiteral("thumb")) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        } else if (what.startsWith(QStringLiteral("jump "))) {
            view.setSelStart(view.document().lineStart(what.mid(5).toInt()));
            view.ensureCaretVisible();
        } else if (what.startsWith(QStringLiteral("type "))) {
            QTest::keyClicks(&view, what.mid(5));
        } else {
            const QKeySequence key(what);
            QVERIFY2(!key.isEmpty(), qPrintable(what));
            QTest::keyClick(&view, key[0].key(), key[0].keyboardModifiers());
        }
    }
}
