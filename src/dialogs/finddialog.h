#pragma once

#include "dialogs/findcommands.h"

#include <QDialog>

#include <functional>

class EditorBox;
class SearchWorker;
class MessageBoxes;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The modeless find and replace dialog. It stays loaded once opened, hidden
// when closed, and keeps what was typed in it; its settings live on in the
// FindSettings it is given. Each search runs off the window's thread on the
// text as it was when asked, and can be stopped with Esc or the stop button;
// where the text changed meanwhile, the search runs again on the new text.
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
    void stop();

    QString status() const;
    bool isSearching() const;

signals:
    // A search is over, its outcome shown.
    void searchFinished();

protected:
    void reject() override;

private:
    // Starts `work` on the text as it is now; `again` asks for it anew.
    void run(const std::function<std::function<void()>(const TextTree &, const std::atomic_bool &)>
                 &work,
             std::function<void()> again);
    // Whether the text is still the one the search looked at; if not, the
    // search starts again.
    bool stillCurrent();
    void finish();
    void reportOutOfMemory(const QString &text);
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
    QPushButton *m_stopButton = nullptr;
    QLabel *m_status = nullptr;
    SearchWorker *m_worker = nullptr;
    bool m_textChanged = false;
    std::function<void()> m_again;
};
