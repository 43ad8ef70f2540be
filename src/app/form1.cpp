/*
 * Builds the main window and turns what the user, another running copy or the desktop session asks
 * of it into calls on its parts. Buttons and menu items are made from tables and end in run(),
 * which hands the work to the editor, the document files or the dialogs. Dropped and handed-over
 * files share one queue, which waits while a modal box or a recovery offer is up. A yes to closing
 * is remembered in m_closeDecided until an edit or a return to the window withdraws it, while
 * m_ending skips the question. A textChanged handler keeps the files, the recovery copy and that
 * remembered answer in step with the text.
 */
#include "app/form1.h"

#include "app/appicon.h"
#include "app/buttontable.h"
#include "app/menutable.h"
#include "app/startup.h"
#include "app/typingfilter.h"
#include "dialogs/dialoghost.h"
#include "editor/editorbox.h"
#include "files/documentfiles.h"
#include "files/documentio.h"
#include "files/documentskeleton.h"
#include "files/recoverycopy.h"
#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/formparts.h"
#include "platform/messagebox.h"
#include "platform/sessionend.h"
#include "platform/twips.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <new>

namespace
{
// The inner area as designed, and the editor's place in it.
constexpr int designLeft = 600, designTop = 1530, designWidth = 10770, designHeight = 6795;
// Twips, converted in layOutEditor(). The editor ends at 1000 + 7400 = 8400, below the designed
// 6795, so its lower part shows only in a taller window.
constexpr int editorLeft = 10, editorTop = 1000, editorHeight = 7400;

// 11.25 points are 15 pixels at 96 dots per inch (11.25 * 96 / 72), which is why the size is set
// as a fraction.
QFont editorFont()
{
    QFont font;
    font.setFamilies(japaneseFontFamilies());
    font.setPointSizeF(11.25);
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

// Copying the services copies their references, so the boxes, dialogs, clipboard and clock must
// outlive the window. The order below matters: the files and dialogs take the editor by reference,
// and createMenus() already asks the files for the encoding.
Form1::Form1(const Form1Services &services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_services(services)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillnest"));
    setWindowIcon(applicationIcon());

    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(m_area);

    m_editor = new EditorBox(m_area);
    m_editor->setObjectName(QStringLiteral("Text1"));
    m_editor->setFont(editorFont());
    // The code comes by reference, so the handler can change the character as well as look at it.
    m_editor->setKeyPressHandler([this](int &code) { onTypedCharacter(code); });

    m_files =
        std::make_unique<DocumentFiles>(*m_editor, services.messageBoxes, services.fileDialogs);
    m_files->setSessionKey(services.recoveryKey);
    // The cast hands over only the shared fields, so the dialogs work on this window's values
    // without knowing Form1.
    m_dialogs = std::make_unique<DialogHost>(static_cast<Form1Fields &>(*this), *m_editor,
                                             services.messageBoxes, services.clipboard);
    if (!services.checkProgram.isEmpty())
        m_dialogs->setCheckProgram(services.checkProgram);

    createButtons(m_area);
    createMenus();
    // Child widgets get their own events; the filter lets the window lay out the editor when the
    // inner area is resized, without a subclass for it.
    m_area->installEventFilter(this);
    // A file dragged from a file manager opens wherever it is dropped; text
    // still goes into the box.
    setAcceptDrops(true);
    // Drags over the text go to the viewport and not to the window, so files dropped there have to
    // be caught by the filter.
    m_editor->viewport()->installEventFilter(this);
    m_pendingTimer = new QTimer(this);
    // Single-shot, because openPendingFiles() starts it again itself for as long as files have to
    // wait.
    m_pendingTimer->setSingleShot(true);
    connect(m_pendingTimer, &QTimer::timeout, this, &Form1::openPendingFiles);

    // The designed place is the inner area's; the menu bar stands above it.
    setGeometry(formparts::designedPlace(designLeft, designTop, designWidth, designHeight)
                    .adjusted(0, -menuBar()->sizeHint().height(), 0, 0));

    // Start-up.
    ENTOP = 0;
    OP = True;
    // Set before keepRecoveryCopy() connects to textChanged, so the starting skeleton is not taken
    // for a change by the user.
    m_editor->setText(DocumentSkeleton);
    layOutEditor();
    keepRecoveryCopy(services.recoveryFolder);
}

// The unique_ptr members are destroyed before the base class deletes its child widgets. A
// textChanged sent by the editor in between would run the handler on m_files and m_recovery when
// they are already gone.
Form1::~Form1()
{
    // The editor outlives the recovery copy while the window comes down.
    m_editor->document().disconnect(this);
}

void Form1::createButtons(QWidget *area)
{
    // The tab order starts at the editor and then follows the button table, so moving an entry
    // there moves its tab stop too.
    QWidget *previous = m_editor;
    for (const ButtonEntry &entry : mainWindowButtons()) {
        QPushButton *button = formparts::pushButton(
            area, QString::fromLatin1(entry.name), QString::fromUtf16(entry.caption),
            twips::rect(entry.left, entry.top, entry.width, entry.height));
        const Command command = entry.command;
        // A missing snippet becomes an empty string, which does no harm because run() reads it
        // only for Command::Snippet.
        const QString snippet = entry.snippet ? QString::fromUtf16(entry.snippet) : QString();
        connect(button, &QPushButton::clicked, this,
                [this, command, snippet] { run(command, snippet); });
        setTabOrder(previous, button);
        previous = button;
    }
}

// Walks the flat table with `menu` as the place where the next entry goes and `topMenu` as the one
// to return to after a submenu. The table must therefore begin with a Menu, have a Submenu before
// any Choice, and nest no deeper than one level; otherwise a null pointer is used or entries land
// in the wrong menu.
void Form1::createMenus()
{
    QList<QKeySequence> shortcuts;
    QMenu *menu = nullptr;
    QMenu *topMenu = nullptr;
    QActionGroup *choices = nullptr;
    for (const MenuEntry &entry : mainWindowMenus()) {
        const QString name = QString::fromLatin1(entry.name);
        switch (entry.kind) {
        case MenuEntry::Menu:
            menu = topMenu = menuBar()->addMenu(QString::fromUtf16(entry.caption));
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name + QStringLiteral("Action"));
            break;
        case MenuEntry::Submenu:
            menu = topMenu->addMenu(QString::fromUtf16(entry.caption));
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name + QStringLiteral("Action"));
            // A group is exclusive by default, so checking one encoding unchecks the one before.
            // Each submenu gets a group of its own, owned by its menu.
            choices = new QActionGroup(menu);
            // What is checked is the document's, which opening and undoing change too.
            connect(menu, &QMenu::aboutToShow, this, &Form1::showEncoding);
            break;
        case MenuEntry::SubmenuEnd:
            menu = topMenu;
            break;
        case MenuEntry::Separator:
            menu->addSeparator()->setObjectName(name);
            break;
        case MenuEntry::Item:
        case MenuEntry::Choice:
        case MenuEntry::Check: {
            QAction *action = menu->addAction(QString::fromUtf16(entry.caption));
            action->setObjectName(name);
            if (entry.kind == MenuEntry::Choice) {
                action->setCheckable(true);
                choices->addAction(action);
            } else if (entry.kind == MenuEntry::Check) {
                action->setCheckable(true);
                // Matches the editor, which shows colours at every start. From then on each click
                // flips both the mark and the colouring, so the two must begin alike.
                action->setChecked(true);
            }
            if (entry.shortcut) {
                action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
                shortcuts.append(action->shortcut());
            }
            const Command command = entry.command;
            // Connected to triggered and not to toggled, because setChecked() emits only the
            // latter: showEncoding() can move the mark without running a command.
            connect(action, &QAction::triggered, this, [this, command] { run(command); });
            // The window's actions answer wherever the focus is in it.
            addAction(action);
            break;
        }
        }
    }
    m_editor->setMenuShortcuts(shortcuts);
    // Needs the finished menu, since the items are looked up by their object names.
    showEncoding();
}

namespace
{
// Ties an encoding to its command and its menu item. A further encoding needs a row here, an entry
// in the menu table and a case in run().
struct EncodingChoice {
    Command command;
    fileencoding::Encoding encoding;
    // Must equal the item's name in the menu table; with a name that is not found, showEncoding()
    // leaves the marks as they were.
    const char *action;
};
constexpr EncodingChoice encodingChoices[] = {
    {Command::EncodingCp932, fileencoding::Encoding::Cp932, "mnuFileEncodingCp932"},
    {Command::EncodingUtf8, fileencoding::Encoding::Utf8, "mnuFileEncodingUtf8"},
    {Command::EncodingUtf8WithMark, fileencoding::Encoding::Utf8WithMark, "mnuFileEncodingUtf8Bom"},
    {Command::EncodingUtf16LittleEndian, fileencoding::Encoding::Utf16LittleEndian,
     "mnuFileEncodingUtf16Le"},
    {Command::EncodingUtf16BigEndian, fileencoding::Encoding::Utf16BigEndian,
     "mnuFileEncodingUtf16Be"},
};
} // namespace

// Checks just the matching item and leaves it to the action group to uncheck the other. An
// encoding without a row changes nothing.
void Form1::showEncoding()
{
    for (const EncodingChoice &choice : encodingChoices) {
        if (choice.encoding != m_files->encoding())
            continue;
        if (auto *action = findChild<QAction *>(QString::fromLatin1(choice.action)))
            action->setChecked(true);
    }
}

void Form1::chooseEncoding(Command command)
{
    for (const EncodingChoice &choice : encodingChoices) {
        if (choice.command == command)
            m_files->chooseEncoding(choice.encoding);
    }
    // The click has already moved the mark to the chosen item. Reading the encoding back from
    // m_files makes the mark follow the document and not the click.
    showEncoding();
}

// The one place where commands are carried out, for buttons and menu items alike. There is no
// default case, so a compiler that warns about unhandled enum values can point out a command
// forgotten here.
void Form1::run(Command command, const QString &snippet)
{
    switch (command) {
    case Command::None:
        break;
    case Command::Snippet:
        m_editor->setSelText(snippet);
        break;
    case Command::BasicTags:
        // Goes in at the selection like a snippet, so text outside the selection stays.
        m_editor->setSelText(DocumentSkeleton);
        break;
    case Command::New:
        m_files->newDocument();
        break;
    case Command::Open:
        m_files->open();
        break;
    case Command::SaveHtmlFirst:
        m_files->SaveDocumentAs(DocumentFiles::htmlFirstFilter);
        break;
    case Command::SaveHtmFirst:
        m_files->SaveDocumentAs(DocumentFiles::htmFirstFilter);
        break;
    case Command::Exit:
        // Goes through closeEvent(), so Exit asks the same question as the title bar's close
        // button and can be refused in the same way.
        close();
        break;
    case Command::Cut:
        m_dialogs->cut();
        break;
    case Command::Copy:
        m_dialogs->copy();
        break;
    case Command::Paste:
        m_dialogs->paste();
        break;
    case Command::SelectAll:
        selectAll();
        break;
    case Command::ClipboardViewer:
        m_dialogs->showClipboardViewer();
        break;
    case Command::InsertTime:
        m_editor->setSelText(formatLongTime(m_services.clock.now()));
        break;
    case Command::Settings:
        m_dialogs->showSettings();
        break;
    case Command::Colours:
        // Not kept among the settings: every start shows colours.
        m_editor->setColoured(!m_editor->coloured());
        break;
    case Command::Version:
        m_services.messageBoxes.show(QStringLiteral("Version 3.05 Quillnest HTML エディタ"),
                                     msgbox::OkOnly, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
        break;
    case Command::InsertTable:
        m_dialogs->showTable();
        break;
    case Command::ShowInBrowser:
        showInBrowser();
        break;
    case Command::Find:
        m_dialogs->showFind(FindDialog::Mode::Find);
        break;
    case Command::FindNext:
        m_dialogs->findAgain(TextSearch::Direction::Forward);
        break;
    case Command::FindPrevious:
        m_dialogs->findAgain(TextSearch::Direction::Backward);
        break;
    case Command::Replace:
        m_dialogs->showFind(FindDialog::Mode::Replace);
        break;
    case Command::SaveInPlace:
        m_files->saveInPlace();
        break;
    case Command::EncodingCp932:
    case Command::EncodingUtf8:
    case Command::EncodingUtf8WithMark:
    case Command::EncodingUtf16LittleEndian:
    case Command::EncodingUtf16BigEndian:
        chooseEncoding(command);
        break;
    case Command::GotoLine:
        m_dialogs->showGotoLine();
        break;
    case Command::CheckPage:
        m_dialogs->showPageCheck();
        break;
    }
}

// Without a page from writeBrowserCopy() this ends silently; the box here speaks only of a browser
// that did not start.
void Form1::showInBrowser()
{
    const std::optional<QString> page = m_files->writeBrowserCopy();
    if (page && !openInBrowser(*page))
        m_services.messageBoxes.show(QStringLiteral("ブラウザを開けませんでした。"),
                                     msgbox::OkExclamation, QStringLiteral("エラー"));
}

void Form1::selectAll()
{
    m_editor->setFocus();
    // SelStart 0 and SelLength the whole text, as the box's own Select All
    // selects: X11's primary selection takes it too.
    m_editor->selectAll();
}

// The <br> goes in before the code is handed back, so it stands ahead of the character the editor
// then handles.
void Form1::onTypedCharacter(int &code)
{
    const TypedCharacter typed = filterTypedCharacter(code, ENTOP, OP);
    if (typed.brFirst)
        m_editor->setSelText(QStringLiteral("<br>"));
    code = typed.code;
}

// Called once by the constructor and then on every resize of the inner area. The pixel width is
// turned into twips first, so all four values go through the same conversion.
void Form1::layOutEditor()
{
    // The width follows the window; the height stays whatever the window's.
    const double innerWidth = twips::fromPixels(m_area->width());
    m_editor->setGeometry(twips::toPixels(editorLeft), twips::toPixels(editorTop),
                          twips::toPixels(innerWidth), twips::toPixels(editorHeight));
}

// A resize is only watched and still reaches the area. A file drag over the text is consumed by
// returning true, so the editor does not treat it as text to insert.
bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        layOutEditor();
    if (watched == m_editor->viewport() && takeFileDrop(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::takeFileDrop(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // Drag-enter and drag-move events derive from QDropEvent, so this cast holds for all three
    // types let through above.
    auto *drop = static_cast<QDropEvent *>(event);
    const QString path = mimetext::droppedLocalFile(drop->mimeData());
    // Without a local file the event is left untouched, which lets dragged text go on to the
    // editor.
    if (path.isEmpty())
        return false;
    // Always a copy: after a move the file manager could delete the file that was just dropped
    // here.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // After the drop returns: the file manager waits for it.
        QTimer::singleShot(0, this, [this, path] { openGivenFile(path); });
    }
    return true;
}

// This and the two handlers below serve drags over the rest of the window; those over the text
// come through eventFilter().
void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!takeFileDrop(event))
        QMainWindow::dragEnterEvent(event);
}

void Form1::dragMoveEvent(QDragMoveEvent *event)
{
    if (!takeFileDrop(event))
        QMainWindow::dragMoveEvent(event);
}

void Form1::dropEvent(QDropEvent *event)
{
    if (!takeFileDrop(event))
        QMainWindow::dropEvent(event);
}

// True means that the file was queued, not that it is open already: it may still wait for a box to
// be answered.
bool Form1::openGivenFile(const QString &path)
{
    if (m_ending || m_closing)
        return false;
    m_pendingFiles.append(path);
    openPendingFiles();
    return true;
}

// Called for each given file, by the timer and at the end of offerRecovery(). During the offer it
// returns without starting the timer, because offerRecovery() calls it again afterwards.
void Form1::openPendingFiles()
{
    if (m_ending || m_closing || m_offering || m_pendingFiles.isEmpty())
        return;
    // Open never runs under a box or dialog, whose answer may be about the text.
    if (QApplication::activeModalWidget()) {
        m_pendingTimer->start(200);
        return;
    }
    // Each path leaves the queue before it is opened, since a box shown by openFile() lets events
    // in and this method can be entered again. If b.html arrives while a.html has a modal box up,
    // the inner call only starts the timer; this loop then opens b.html, and the timer finds an
    // empty queue.
    while (!m_pendingFiles.isEmpty() && !QApplication::activeModalWidget())
        m_files->openFile(m_pendingFiles.takeFirst());
    if (!m_pendingFiles.isEmpty())
        m_pendingTimer->start(200);
    // Clears only the minimized bit, so a window that was maximized before it was minimized comes
    // back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

// Only a yes is remembered, so a close after the session's question does not ask again, while a
// refusal leads to a new question next time.
bool Form1::mayClose()
{
    if (!m_closeDecided)
        m_closeDecided = m_files->closingPrompt() == DocumentFiles::CloseAnswer::Close;
    return m_closeDecided;
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Ending on a signal asks nothing; the recovery copy holds the text.
    if (!m_ending && !mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Set before the dialogs close and the box below appears: from here on openGivenFile() returns
    // false, and no file joins a queue that nobody will empty.
    m_closing = true;
    m_pendingTimer->stop();
    m_dialogs->closeAll();
    // Files given while the closing question was up would vanish with the window.
    if (!m_ending && !m_pendingFiles.isEmpty()) {
        QStringList shown;
        for (const QString &path : std::as_const(m_pendingFiles))
            shown.append(QStringLiteral("「%1」").arg(QDir::toNativeSeparators(path)));
        m_pendingFiles.clear();
        m_services.messageBoxes.show(
            QStringLiteral("ウィンドウを閉じるため、次のファイルは開きませんでした。\n%1")
                .arg(shown.join(u'\n')),
            msgbox::OkExclamation, QStringLiteral("エラー"));
    }
    // runProgram() connects this to quit() through the event queue, so the quitting starts only
    // after this handler has returned.
    emit programEnds();
}

// Wraps Qt's manager so that sessionEnds() can be driven by any SessionEnd, without a real session
// ending.
void Form1::commitData(QSessionManager &manager)
{
    QtSessionEnd end(manager);
    sessionEnds(end);
}

// The handler is connected even when no folder is given, because the closing answer and m_files
// depend on it too. Only the part after the folder check is about the copy, hence the null checks
// on m_recovery elsewhere.
void Form1::keepRecoveryCopy(const QString &folder)
{
    // A change means the session goes on: a closing answer given before it
    // no longer holds.
    connect(&m_editor->document(), &TextDocument::textChanged, this, [this] {
        m_closeDecided = false;
        m_files->textChanged();
        if (m_recovery)
            m_recovery->textChanged();
    });
    if (folder.isEmpty())
        return;
    // A version of the document's text costs the UI thread nothing, however
    // long the text.
    m_recovery = std::make_unique<RecoveryCopy>(RecoveryStore(folder, m_services.recoveryKey),
                                                [editor = m_editor] { return editor->version(); });
    m_files->setRecoveryCopy(m_recovery.get());
    connect(m_recovery.get(), &RecoveryCopy::keepingFailed, this,
            [this, folder](FileFailure failure, const QString &reason) {
                // While the program ends on a signal no one may be there to answer a box, and it
                // would hold up the end.
                if (!m_ending)
                    m_services.messageBoxes.show(recoveryFailureNotice(failure, reason, folder),
                                                 msgbox::OkExclamation, QStringLiteral("エラー"));
            });
}

void Form1::changeEvent(QEvent *event)
{
    // Coming back to the window after leaving it once the closing question
    // was answered: the session went on.
    if (event->type() == QEvent::ActivationChange && m_closeDecided) {
        // Takes two steps: leaving after the answer is noted first, and only then does coming back
        // withdraw it. The activation that follows the closing of the question's own box therefore
        // leaves the answer standing.
        if (!isActiveWindow())
            m_leftSinceDecision = true;
        else if (m_leftSinceDecision)
            m_closeDecided = false;
    }
    QMainWindow::changeEvent(event);
}

void Form1::sessionEnds(SessionEnd &end)
{
    // Starts afresh, so that having left the window after an earlier answer does not count against
    // this one.
    m_leftSinceDecision = false;
    if (!end.allowsInteraction()) {
        // No question may be asked: the copy keeps the text, and the close
        // that follows goes ahead as if answered.
        if (m_recovery)
            m_recovery->writeNow();
        m_closeDecided = true;
        return;
    }
    if (!mayClose())
        end.cancel();
    // Reached after a yes and a no alike: until the interaction is released, the session manager
    // lets no other program ask its user.
    end.release();
}

void Form1::offerRecovery(const QString &file)
{
    // The file named at start-up opens before those handed over meanwhile.
    if (!file.isEmpty())
        m_pendingFiles.prepend(file);
    // Covers the gaps between two offers as well, when no box is up and the modal check alone
    // would let a file open.
    m_offering = true;
    offerCopies();
    m_offering = false;
    openPendingFiles();
}

// Goes through the left copies one by one, keeping in `restored` the path of the copy last
// accepted. If the program begins to end during an offer, it returns at once and neither adopts a
// copy nor starts the keeping.
void Form1::offerCopies()
{
    if (!m_recovery)
        return;
    const RecoveryStore &store = m_recovery->store();
    store.removeStalePartials(m_services.ownerRuns);
    QString restored; // the copy whose text the editor holds
    for (const RecoveryStore::LeftCopy &left : store.leftCopies()) {
        // A copy of a program that runs on another desktop is that program's.
        if (left.path != store.copyPath() && m_services.ownerRuns && m_services.ownerRuns(left.key))
            continue;
        if (!offerCopy(left.path, restored))
            return;
    }
    // The copy restored from another desktop's ended program is this one's now.
    if (!restored.isEmpty() && restored != store.copyPath())
        store.adopt(restored);
    // Comes last, so the keeping starts only when every left copy has been dealt with.
    m_recovery->start(TextTree(DocumentSkeleton));
}

// True lets the caller go on to the next copy, also after one that could not be read or was
// declined.
bool Form1::offerCopy(const QString &path, QString &restored)
{
    const RecoveryStore &store = m_recovery->store();
    const QString title = QStringLiteral("文書の復元");
    // Covers both reading and restoring, so a text too large for memory costs only this copy and
    // the remaining ones are still offered.
    try {
        const RecoveryStore::Reading reading = store.read(path);
        if (reading.found == RecoveryStore::Found::Unreadable) {
            m_services.messageBoxes.show(
                QStringLiteral("前回、保存されないまま終了した文書のコピーは、新しい版の形式か"
                               "壊れているため読めませんでした。コピーは次の場所に残してあります。"
                               "\n%1")
                    .arg(reading.keptAt.isEmpty() ? path : reading.keptAt),
                msgbox::OkExclamation, title);
        } else if (reading.found == RecoveryStore::Found::Copy) {
            const int answer = m_services.messageBoxes.show(
                QStringLiteral("前回、保存されないまま終了した文書があります。復元しますか？"),
                msgbox::YesNoQuestion, title);
            // A signal that ended the program while the box was up is no answer.
            if (m_ending)
                return false;
            // Any answer other than Yes discards the copy, so it is not offered at the next start.
            if (answer != msgbox::Yes) {
                store.discard(path);
            } else {
                restoreRecovered(reading.copy);
                // The text restored before stays one undo away and among
                // the discarded copies.
                if (!restored.isEmpty())
                    store.discard(restored);
                // Changed only after the restoring succeeded. With copies A and B both accepted,
                // the editor ends up with B, A is discarded and `restored` names B; had B run out
                // of memory, A would still be named and kept.
                restored = path;
            }
        }
    } catch (const std::bad_alloc &) {
        // Out of the way of the copies this run writes.
        const QString kept = store.keepAside(path);
        m_services.messageBoxes.show(
            QStringLiteral("前回の文書を復元できませんでした。コピーは次の場所に残してあります。"
                           "\n%1\n%2")
                .arg(kept.isEmpty() ? path : kept, documentio::outOfMemory),
            msgbox::OkExclamation, QStringLiteral("エラー"));
    }
    return true;
}

void Form1::restoreRecovered(const RecoveryStore::Copy &copy)
{
    // One edit, so that undo brings back what start-up put there.
    selectAll();
    m_editor->setSelText(copy.text);
    // Follows the edit, whose textChanged has by then reached m_files, so the path and encoding
    // set here are not overtaken by it.
    m_files->takeRecovered(copy.documentPath, copy.encoding);
    // Gets the same path and encoding as m_files, or the two would disagree about which document
    // the text belongs to.
    m_recovery->setDocument(copy.documentPath, copy.encoding);
}

void Form1::endWithoutQuestions()
{
    // Set first: from here on closeEvent() asks nothing, given files are refused and a failing
    // recovery copy shows no box.
    m_ending = true;
    // No box may be shown now; the files given are named where a log keeps them.
    for (const QString &path : std::as_const(m_pendingFiles))
        qWarning("Not opened, the program ends: %s", qUtf8Printable(path));
    m_pendingFiles.clear();
    if (m_recovery)
        m_recovery->writeNow();
    m_dialogs->closeAll();
    emit programEnds();
}
