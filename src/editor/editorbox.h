#pragma once

#include "editor/colouredrows.h"
#include "editor/textviewlayout.h"
#include "editor/viewportgeometry.h"
#include "text/documenttext.h"
#include "text/textdocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <functional>

class QMenu;
class QMimeData;

// The forms runtime's multi-line text box, over a TextDocument of its own:
// lays out only the lines on screen, wraps them at its right edge and scrolls
// by lines. Its positions are the document's, a CR LF counting as two.
class EditorBox : public QAbstractScrollArea, public DocumentText
{
    Q_OBJECT

public:
    // Receives each typed character's code before it is inserted (Enter is 13)
    // and may replace it.
    using KeyPressHandler = std::function<void(int &code)>;

    explicit EditorBox(QWidget *parent = nullptr);

    TextDocument &document() { return m_document; }
    const TextDocument &document() const { return m_document; }

    QString text() const override { return m_document.text(); }
    void setText(const QString &text) override;    // caret to the start, undo history cleared
    void replaceAll(const QString &text) override; // one undo step; caret to the start
    void replaceKeepingSelection(qsizetype position, qsizetype length, const QString &text) override
    {
        m_document.replaceKeepingSelection(position, length, text);
    }
    TextTree version() const override { return m_document.version(); }
    quint64 lastStep() const override { return m_document.lastStep(); }
    bool isDone(quint64 step) const override { return m_document.isDone(step); }

    QString selText() const override { return m_document.selText(); }
    void setSelText(const QString &text) override;
    qsizetype selStart() const override { return m_document.selStart(); }
    void setSelStart(qsizetype position) override;
    qsizetype selLength() const override { return m_document.selLength(); }
    void setSelLength(qsizetype length) override;
    qsizetype textLength() const override { return m_document.length(); }

    void setKeyPressHandler(KeyPressHandler handler) { m_keyPress = std::move(handler); }
    // Key sequences that belong to the window's menus and must reach them
    // before the box's own editing keys.
    void setMenuShortcuts(const QList<QKeySequence> &shortcuts) { m_menuShortcuts = shortcuts; }
    // Tab and Shift+Tab move the focus instead of typing a TAB.
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    qreal tabStopDistance() const { return m_layout.tabStopDistance(); }
    // The text in the colours of its HTML; on at first.
    void setColoured(bool coloured);
    bool coloured() const { return m_layout.coloured(); }

    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();

    // In the viewport's coordinates.
    QRect caretRect() const;
    QRect characterRect(qsizetype position) const;
    qsizetype positionAt(QPointF point) const;
    void ensureCaretVisible();
    // The wrapped row at `position`, its trailing blank included, its line break not.
    std::pair<qsizetype, qsizetype> rowAt(qsizetype position) const;
    // Counts the edits, so that a copy of the text knows when it is stale.
    quint64 revision() const { return m_revision; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QMenu *createStandardContextMenu();
    QMimeData *mimeDataOfSelection() const;
    void insertMimeData(const QMimeData *source);

signals:
    // A paste or drop through the box's own menu, keys or a drag was too big
    // for the memory left; the text is unchanged.
    void insertOutOfMemory();
    // A copy or cut through the box's own menu or keys was too big for the
    // memory left; the clipboard and the text are unchanged.
    void copyOutOfMemory();
    void cutOutOfMemory();
    // An undo or redo found no memory for the text it brings back; the text
    // and the history are unchanged.
    void undoOutOfMemory();
    void redoOutOfMemory();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Move {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        NextRow,
        PreviousRow,
        RowStart,
        RowEnd,
        DocumentStart,
        DocumentEnd,
        NextPage,
        PreviousPage,
    };

    bool isMenuShortcut(const QKeyEvent *event) const;
    bool handleStandardKey(QKeyEvent *event);
    void typeCharacter(int code);
    void typeText(const QString &text);
    void deleteBackward();
    void deleteForward();
    void moveCaret(Move move, bool select);
    qsizetype target(Move move) const;
    qsizetype rowTarget(int rows) const;
    qsizetype pageTarget(int direction);

    void onTextChanged(const TextChange &change);
    void onSelectionChanged();
    void tellScreenReaders(const TextChange &change, const QString &removedText) noexcept;
    void tellScreenReadersOfTheCaret() noexcept;
    void tellScreenReadersOfTheSelection(std::pair<qsizetype, qsizetype> selection) noexcept;
    int readerOffset(qsizetype position) const; // a CR LF counted as one
    void updateScrollBar();
    void scrollRows(qsizetype rows);
    void scrollTo(RowPlace top); // repaints and moves the bar when the view moves
    QTextLine rowOf(qsizetype position, Segment *segment = nullptr) const;
    qsizetype pointToText(QPointF point, QTextLine::CursorPosition where) const;
    void extendSelection(QPointF point);
    void updatePrimarySelection() const;
    void pastePrimarySelection(QPointF point);
    void restartBlink();
    void startDrag();
    void setDropCaret(qsizetype position); // -1: none
    QRect caretRectAt(qsizetype position, int preeditOffset = 0) const;
    int preeditCaretOffset() const;
    qsizetype surroundingStart() const; // where the text an input method is shown starts

    TextDocument m_document;
    mutable TextViewLayout m_layout;
    ColouredGlyphs m_colouredGlyphs; // gathered along a paint
    ViewportGeometry m_view;
    bool m_movingBar = false;
    QBasicTimer m_counting;
    qreal m_wheelPixels = 0;
    int m_wheelSteps = 0;
    qreal m_desiredX = -1;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    Preedit m_preedit;
    QRect m_lastCaret;
    bool m_hadSelection = false;
    std::pair<qsizetype, qsizetype> m_notifiedSelection;
    quint64 m_revision = 0;
    QString m_replacedText; // the whole old text while setText tells screen readers

    bool m_selecting = false;
    bool m_selectingWords = false;
    std::pair<qsizetype, qsizetype> m_firstWord;
    bool m_mightDrag = false;
    bool m_droppedInside = false;
    qsizetype m_dropCaret = -1;
    QPoint m_pressPoint;
    QPointF m_dragPoint;
    QBasicTimer m_autoScroll;
    qsizetype m_pressPosition = 0;
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;

    KeyPressHandler m_keyPress;
    QList<QKeySequence> m_menuShortcuts;
    bool m_tabChangesFocus = false;
};
