#pragma once

#include "dialogs/findcommands.h"

#include <QDialog>

class EditorBox;
class MessageBoxes;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modeless find and replace dialog. It stays loaded once opened, hidden
// when closed, and keeps what was typed in it; its settings live on in the
// FindSettings it is given.
class FindDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Find, Replace };

    FindDialog(FindSettings &settings, EditorBox &editor, MessageBoxes &messages,
               QWidget *parent = nullptr);

    // Shows the dialog for finding or replacing, with `pattern` to look for
    // when it is not empty.
    void showFor(Mode mode, const QString &pattern);

    void findNext(TextSearch::Direction direction);
    void replace();
    void replaceAll();

    QString status() const;

private:
    void showOutcome(TextSearch::Outcome outcome, TextSearch::Direction direction);
    void updateButtons();

    FindSettings &m_settings;
    EditorBox &m_editor;
    MessageBoxes &m_messages;
    QLineEdit *m_findEdit = nullptr;
    QLabel *m_replaceLabel = nullptr;
    QLineEdit *m_replaceEdit = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_matchWidth = nullptr;
    QCheckBox *m_regularExpression = nullptr;
    QPushButton *m_findNextButton = nullptr;
    QPushButton *m_findPreviousButton = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QPushButton *m_replaceAllButton = nullptr;
    QLabel *m_status = nullptr;
};
