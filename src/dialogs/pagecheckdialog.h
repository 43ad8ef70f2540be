#pragma once

#include "check/pagecheck.h"

#include <QDialog>

class EditorBox;
class MessageBoxes;
class PageCheckList;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

// The modeless list of what tidy found in the page: a row's double click or
// Enter selects its place in the editor. The check runs in a process of its
// own while the window stays usable; "中止" ends it.
class PageCheckDialog : public QDialog
{
    Q_OBJECT

public:
    PageCheckDialog(EditorBox &editor, MessageBoxes &messages, const QString &program,
                    QWidget *parent = nullptr);

    // Shows the dialog and checks the text as it stands, saved or not.
    void check();
    void stop();
    // Selects the place of the list's row in the editor, scrolled into view.
    void goTo(int row);

    PageCheck &pageCheck() { return *m_check; }
    PageCheckList &list() const { return *m_list; }
    QString status() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void progressed(qsizetype unitsRead, qsizetype units);
    void finished(PageCheck::Outcome outcome);
    void showSummary();

    EditorBox &m_editor;
    MessageBoxes &m_messages;
    PageCheck *m_check = nullptr;
    PageCheckList *m_list = nullptr;
    QTableView *m_view = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QString m_outcomeText;
};
