#pragma once

#include "app/commands.h"
#include "files/recoverystore.h"
#include "platform/form1fields.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class Clipboard;
class Clock;
class DialogHost;
class DocumentFiles;
class EditorBox;
class FileDialogs;
class MessageBoxes;
class QSessionManager;
class QTimer;
class RecoveryCopy;
class SessionEnd;

// The outside world the main window talks to; tests pass scripted ones.
struct Form1Services {
    MessageBoxes &messageBoxes;
    FileDialogs &fileDialogs;
    Clipboard &clipboard;
    const Clock &clock;
    // Where the recovery copy of unsaved text is kept; empty: none is kept.
    QString recoveryFolder = {};
    // The desktop session's key, which the copy and the browser's pages are
    // named after, and whether the program of another session's copy or
    // pages still runs (none: it ended).
    QString recoveryKey = {};
    std::function<bool(const QString &key)> ownerRuns = {};
    // The page check's program; empty: the one installed with the editor.
    QString checkProgram = {};
};

// The main window: the editor, two rows of snippet and command buttons, the
// menu bar, and the public fields the dialogs share.
class Form1 : public QMainWindow, public Form1Fields
{
    Q_OBJECT

public:
    explicit Form1(const Form1Services &services, QWidget *parent = nullptr);
    ~Form1() override;

    EditorBox *Text1() const { return m_editor; }
    DialogHost &dialogs() const { return *m_dialogs; }
    DocumentFiles &files() const { return *m_files; }

    void run(Command command, const QString &snippet = QString());

    RecoveryCopy *recoveryCopy() const { return m_recovery.get(); }

    // For the desktop session's end: asks the closing question once. The
    // answer holds for that session end only.
    void commitData(QSessionManager &manager);
    void sessionEnds(SessionEnd &end);

    // Once the window is shown: offers, oldest first, the texts that runs
    // before left unsaved on this desktop or on one whose program has ended,
    // then starts keeping a recovery copy and opens `file`, then the files
    // given while the offer was up.
    void offerRecovery(const QString &file = QString());

    // For a signal to end: the recovery copy is written and the program ends
    // without a question.
    void endWithoutQuestions();

    // A file from the command line, another copy or a drop: opened as Open
    // opens the file its dialog chose, once no dialog, box or recovery offer
    // is up, and the window comes to the front. False when the window is
    // closing and will not open it.
    bool openGivenFile(const QString &path);

signals:
    // The window closed for good: the program ends, whatever dialogs are open.
    void programEnds();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createButtons(QWidget *area);
    void createMenus();
    void layOutEditor();
    void onTypedCharacter(int &code);
    void selectAll();
    void showInBrowser();
    // Checks the encoding item of the document's encoding.
    void showEncoding();
    void chooseEncoding(Command command);
    bool mayClose();
    void keepRecoveryCopy(const QString &folder);
    void offerCopies();
    void restoreRecovered(const RecoveryStore::Copy &copy);
    // False when the program began to end while the box was up.
    bool offerCopy(const QString &path, QString &restored);
    void openPendingFiles();
    // True when the drag or drop is a file to open, which it then takes.
    bool takeFileDrop(QEvent *event);

    Form1Services m_services;
    QWidget *m_area = nullptr;
    EditorBox *m_editor = nullptr;
    std::unique_ptr<DocumentFiles> m_files;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<RecoveryCopy> m_recovery;
    bool m_closeDecided = false;
    bool m_leftSinceDecision = false;
    bool m_ending = false;
    bool m_closing = false;
    bool m_offering = false;
    QStringList m_pendingFiles;
    QTimer *m_pendingTimer = nullptr;
};
