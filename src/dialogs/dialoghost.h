#pragma once

#include "check/pagecheck.h"
#include "dialogs/finddialog.h"

#include <QObject>
#include <QPointer>

struct Form1Fields;
class Clipboard;
class EditorBox;
class Form2;
class Form3;
class Form4;
class MessageBoxes;
class PageCheckDialog;

// Opens the dialogs for the main window and keeps track of their lifetimes:
// the settings dialog lives on hidden until closed from its title bar, the
// table dialog exists at most once, the clipboard viewer only while shown.
class DialogHost : public QObject
{
    Q_OBJECT

public:
    DialogHost(Form1Fields &fields, EditorBox &editor, MessageBoxes &messages, Clipboard &clipboard,
               QObject *parent = nullptr);
    ~DialogHost() override;

    // Modal; returns when the dialog is hidden or unloaded.
    void showSettings();
    // Modeless; returns at once. While the dialog is open it is brought forward.
    void showTable();
    // Modal; a new viewer each time.
    void showClipboardViewer();
    // Modeless, and kept hidden when closed; starts with the selection when
    // it lies within a line.
    void showFind(FindDialog::Mode mode);
    // F3 and Shift+F3: what the dialog looks for, the dialog itself when
    // nothing has been looked for yet.
    void findAgain(TextSearch::Direction direction);
    // Modal; a new dialog each time. Moves the caret to the line chosen.
    void showGotoLine();
    // Modeless, kept hidden when closed; checks the text as it stands.
    void showPageCheck();
    void setCheckProgram(const QString &program) { m_checkProgram = program; }

    void cut();
    void copy();
    void paste();

    // The loaded dialogs, or nullptr.
    Form2 *settingsDialog() const;
    Form4 *tableDialog() const;
    Form3 *clipboardViewer() const;
    FindDialog *findDialog() const;
    PageCheckDialog *pageCheckDialog() const;

    // Unloads every dialog; the main window calls it when it closes.
    void closeAll();

private:
    // `failed`: what could not be done, as the box's first line says it.
    void reportOutOfMemory(const QString &failed);

    Form1Fields &m_fields;
    EditorBox &m_editor;
    MessageBoxes &m_messages;
    Clipboard &m_clipboard;
    QPointer<Form2> m_form2;
    QPointer<Form4> m_form4;
    QPointer<Form3> m_form3;
    QPointer<FindDialog> m_find;
    FindSettings m_findSettings;
    QPointer<PageCheckDialog> m_pageCheck;
    QString m_checkProgram = PageCheck::installedProgram();
};
