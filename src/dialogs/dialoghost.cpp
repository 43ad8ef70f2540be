/*
 * Creates the dialogs when they are first asked for and holds them in QPointers, which turn null
 * when a dialog is destroyed. The settings and table dialogs also clear their pointer on unloaded,
 * so the next call builds a new one, while the find and page check dialogs are kept and shown
 * again. Find settings live here and not in the find dialog, which lets findAgain() work without
 * the dialog ever having been shown. Failures for lack of memory, whether signalled by the editor
 * or thrown by a clipboard command, end in reportOutOfMemory().
 */
#include "dialogs/dialoghost.h"

#include "dialogs/clipboardcommands.h"
#include "dialogs/form2.h"
#include "dialogs/form3.h"
#include "dialogs/form4.h"
#include "dialogs/gotolinedialog.h"
#include "dialogs/pagecheckdialog.h"
#include "editor/editorbox.h"
#include "platform/focusreturn.h"
#include "platform/messagebox.h"

#include <new>

namespace
{
const QString pasteFailed = QStringLiteral("貼り付けられませんでした。");
const QString copyFailed = QStringLiteral("コピーできませんでした。");
const QString cutFailed = QStringLiteral("切り取れませんでした。");
const QString undoFailed = QStringLiteral("元に戻せませんでした。");
const QString redoFailed = QStringLiteral("やり直せませんでした。");
const QString viewerFailed = QStringLiteral("クリップボードの内容を表示できませんでした。");
} // namespace

DialogHost::DialogHost(Form1Fields &fields, EditorBox &editor, MessageBoxes &messages,
                       Clipboard &clipboard, QObject *parent)
    : QObject(parent), m_fields(fields), m_editor(editor), m_messages(messages),
      m_clipboard(clipboard)
{
    // The editor announces failures of its own operations by signal, whereas cut(), copy() and
    // paste() below catch an exception. The same texts serve both ways.
    connect(&m_editor, &EditorBox::insertOutOfMemory, this,
            [this] { reportOutOfMemory(pasteFailed); });
    connect(&m_editor, &EditorBox::copyOutOfMemory, this,
            [this] { reportOutOfMemory(copyFailed); });
    connect(&m_editor, &EditorBox::cutOutOfMemory, this, [this] { reportOutOfMemory(cutFailed); });
    connect(&m_editor, &EditorBox::undoOutOfMemory, this,
            [this] { reportOutOfMemory(undoFailed); });
    connect(&m_editor, &EditorBox::redoOutOfMemory, this,
            [this] { reportOutOfMemory(redoFailed); });
}

DialogHost::~DialogHost()
{
    // A dialog already destroyed, for instance along with its parent window, has left its QPointer
    // null, and deleting null does nothing.
    delete m_form2.data();
    delete m_form4.data();
    delete m_find.data();
    delete m_pageCheck.data();
}

Form2 *DialogHost::settingsDialog() const
{
    return m_form2;
}
Form4 *DialogHost::tableDialog() const
{
    return m_form4;
}
Form3 *DialogHost::clipboardViewer() const
{
    return m_form3;
}
FindDialog *DialogHost::findDialog() const
{
    return m_find;
}
PageCheckDialog *DialogHost::pageCheckDialog() const
{
    return m_pageCheck;
}

void DialogHost::showSettings()
{
    if (!m_form2) {
        m_form2 = new Form2(m_fields);
        // Hiding the dialog keeps the object and its state for the next call; only unloaded makes
        // the next call start afresh.
        connect(m_form2, &Form2::unloaded, this, [this] { m_form2 = nullptr; });
    }
    m_form2->exec();
}

void DialogHost::showTable()
{
    if (!m_form4) {
        m_form4 = new Form4(m_fields, m_editor, m_messages);
        connect(m_form4, &Form4::unloaded, this, [this] { m_form4 = nullptr; });
    }
    if (m_form4->isVisible()) {
        m_form4->raise();
        m_form4->activateWindow();
    } else {
        m_form4->show();
    }
}

void DialogHost::showClipboardViewer()
{
    try {
        m_form3 = new Form3(m_clipboard);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory(viewerFailed);
        return;
    }
    connect(m_form3, &Form3::unloaded, this, [this] { m_form3 = nullptr; });
    m_form3->exec();
}

void DialogHost::showFind(FindDialog::Mode mode)
{
    if (!m_find)
        m_find = new FindDialog(m_findSettings, m_editor, m_messages, m_editor.window());
    const TextDocument &document = m_editor.document();
    const qsizetype start = m_editor.selStart();
    // A selection that runs over several lines is passed on as an empty text, and showFor() then
    // leaves the last pattern in place. An empty selection has the same effect.
    const bool oneLine = document.lineOf(start) == document.lineOf(start + m_editor.selLength());
    m_find->showFor(mode, oneLine ? m_editor.selText() : QString());
}

void DialogHost::findAgain(TextSearch::Direction direction)
{
    if (m_findSettings.pattern.isEmpty())
        return showFind(FindDialog::Mode::Find);
    // The dialog may be created here without being shown: it runs the search all the same, and
    // reports a wrapped search beside the caret.
    if (!m_find)
        m_find = new FindDialog(m_findSettings, m_editor, m_messages, m_editor.window());
    m_find->findNext(direction);
}

void DialogHost::showGotoLine()
{
    bool moved = false;
    {
        // The block destroys the dialog and then focusReturn before the editor is given the focus
        // below, so neither destructor can run after that and move it again.
        const FocusReturn focusReturn;
        GotoLineDialog dialog(m_editor, m_messages, m_editor.window());
        moved = dialog.exec() == QDialog::Accepted;
    }
    // The keyboard goes to the caret the dialog moved.
    if (moved) {
        m_editor.activateWindow();
        m_editor.setFocus(Qt::OtherFocusReason);
    }
}

void DialogHost::showPageCheck()
{
    if (!m_pageCheck)
        m_pageCheck = new PageCheckDialog(m_editor, m_messages, m_checkProgram, m_editor.window());
    // Called whether the dialog is new or was hidden, so each request checks the text anew.
    m_pageCheck->check();
}

void DialogHost::cut()
{
    try {
        cutSelection(m_editor, m_clipboard);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory(cutFailed);
    }
}
void DialogHost::copy()
{
    try {
        copySelection(m_editor, m_clipboard);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory(copyFailed);
    }
}
void DialogHost::paste()
{
    try {
        pasteClipboard(m_editor, m_clipboard);
    } catch (const std::bad_alloc &) {
        reportOutOfMemory(pasteFailed);
    }
}

void DialogHost::reportOutOfMemory(const QString &failed)
{
    m_messages.show(failed + QStringLiteral("\nメモリーが足りません。"), msgbox::OkExclamation,
                    QStringLiteral("エラー"));
}

void DialogHost::closeAll()
{
    if (m_form3)
        m_form3->unload();
    if (m_form4)
        m_form4->unload();
    // Hidden only; the destructor deletes this dialog and the page check.
    if (m_find)
        m_find->hide();
    if (m_pageCheck)
        m_pageCheck->hide();
    if (m_form2) {
        // The pointer is cleared first, so that nothing reaches the dialog through it any more.
        // Hiding ends a running exec(), and deleteLater() keeps the object alive until that call
        // in showSettings() has returned.
        Form2 *form2 = m_form2;
        m_form2 = nullptr;
        form2->hide();
        form2->deleteLater();
    }
}
