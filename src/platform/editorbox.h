#pragma once

#include "platform/textviewlayout.h"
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
    void setText(const QString &text) override; // caret to the start, undo history cleared
    TextTree version() const override { return m_document.version(); }

    QString selText() const { return m_document.selText(); }
    void setSelText(const QString &text); // one undo step; caret after the text
    int selStart() const { return int(m_document.selStart()); }
    void setSelStart(int position);
    int selLength() const { return int(m_document.selLength()); }
    void setSelLength(int length);
    int textLength() const { return int(m_document.length()); }

    void setKeyPressHandler(KeyPressHandler handler) { m_keyPress = std::move(handler); }
    // Key sequences that belong to the window's menus and must reach them
    // before the box's own editing keys.
    void setMenuShortcuts(const QList<QKeySequence> &shortcuts) { m_menuShortcuts = shortcuts; }
    // Tab and Shift+Tab move the focus instead of typing a TAB.
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    qreal tabStopDistance() const { return m_layout.tabStopDistance(); }

    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    bool overwriteMode() const { return m_overwrite; }

    // In the viewport's coordinates.
    QRect caretRect() const;
    QRect characterRect(qsizetype position) const;
    qsizetype positionAt(QPointF point) const;
    void ensureCaretVisible();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QMenu *createStandardContextMenu();
    QMimeData *mimeDataOfSelection() const;
    void insertMimeData(const QMimeData *source);

signals:
    // A paste or drop through the box's own menu, keys or a drag was too big
    // for the memory left; the text is unchanged.
    void insertOutOfMemory();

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
    void updateScrollBar();
    void scrollByPixels(qreal dy);
    void normalizeTop(); // m_top and m_topOffset to a place that exists
    std::optional<qreal> segmentTop(Segment segment) const; // from the viewport's top
    QTextLine rowOf(qsizetype position, Segment *segment = nullptr) const;
    void restartBlink();
    void startDrag();
    int preeditCaretOffset() const;

    TextDocument m_document;
    mutable TextViewLayout m_layout;
    Segment m_top;
    qreal m_topOffset = 0; // pixels of m_top above the viewport
    bool m_movingBar = false;
    qreal m_desiredX = -1;
    bool m_overwrite = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;
    Preedit m_preedit;
    QRect m_lastCaret;
    bool m_hadSelection = false;

    bool m_selecting = false;
    bool m_mightDrag = false;
    bool m_droppedInside = false;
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
