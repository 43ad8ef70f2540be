#pragma once

#include "text/documenttext.h"

#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>
#include <functional>
#include <optional>

// The forms runtime's multi-line text box. Its text is the document: lines
// separated by CR LF, and every position counts a CR LF as two characters.
class EditorBox : public QPlainTextEdit, public DocumentText
{
    Q_OBJECT

public:
    // Receives each typed character's code before it is inserted (Enter is 13)
    // and may replace it.
    using KeyPressHandler = std::function<void(int &code)>;

    explicit EditorBox(QWidget *parent = nullptr);

    QString text() const override;
    void setText(const QString &text) override; // caret to the start, undo history cleared

    QString selText() const;
    void setSelText(const QString &text); // one undo step; caret after the text

    int selStart() const;
    void setSelStart(int position);
    int selLength() const;
    void setSelLength(int length);
    int textLength() const;

    void setKeyPressHandler(KeyPressHandler handler) { m_keyPress = std::move(handler); }

    // Key sequences that belong to the window's menus and must reach them
    // before the box's own editing keys.
    void setMenuShortcuts(const QList<QKeySequence> &shortcuts) { m_menuShortcuts = shortcuts; }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Where the last typed insertion left the caret, and the edit it made.
    struct TypingEnd {
        quint64 edit;
        int position;
        bool operator==(const TypingEnd &) const = default;
    };

    bool isMenuShortcut(const QKeyEvent *event) const;
    int documentPosition(int crLfPosition) const;
    int crLfPosition(int documentPosition) const;
    void typeCharacter(int code);
    void insertTyped(const QString &text, bool joinPreviousStep);
    void updateTabStops();

    KeyPressHandler m_keyPress;
    QList<QKeySequence> m_menuShortcuts;
    quint64 m_edits = 0; // changes of the document so far
    std::optional<TypingEnd> m_typingEnd;
};
