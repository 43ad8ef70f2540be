#pragma once

#include "files/browsercopy.h"
#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QString>

class DocumentText;
class FileDialogs;
class MessageBoxes;
class RecoveryCopy;

// One file dialog of the main window: what it was set to and chose last, kept
// from one use to the next.
struct CommonDialog {
    QString Filter;
    QString FileName; // full path of the last choice; where the next use starts
};

// Opening and saving documents through the file dialogs, New, and the prompt
// before the main window closes.
class DocumentFiles
{
public:
    static inline const QString openFilter =
        QStringLiteral("HTMLファイル(*.htm\u3000*.html)|*.htm;*.html|すべてのファイル(*.*)|*.*");
    static inline const QString htmlFirstFilter = QStringLiteral(
        "htmlファイル(*.html)|*.html|htmファイル(*.htm)|*.htm|すべてのファイル(*.*)|*.*");
    static inline const QString htmFirstFilter = QStringLiteral(
        "htmファイル(*.htm)|*.htm|htmlファイル(*.html)|*.html|すべてのファイル(*.*)|*.*");

    enum class CloseAnswer { KeepOpen, Close };

    DocumentFiles(DocumentText &document, MessageBoxes &boxes, FileDialogs &dialogs);

    void open();
    // Opens `path` as Open does once its dialog has chosen it: a file given
    // at start-up, handed over by another copy or dropped on the window.
    void openFile(const QString &path);
    // Returns whether the file was written.
    bool SaveDocumentAs(const QString &filter);
    void newDocument();
    CloseAnswer closingPrompt();

    // The text as it stands, written as a save would write it, for the
    // browser: the path of the copy, or nothing after a box told why not.
    std::optional<QString> writeBrowserCopy();
    // The desktop session's key, which the browser's pages are kept under.
    void setSessionKey(const QString &key) { m_browserCopies.setKey(key); }

    // Told whenever the text is again the same as on disk or let go.
    void setRecoveryCopy(RecoveryCopy *recovery) { m_recovery = recovery; }
    // The recovered text of a document opened from or saved to `path`: the
    // save dialog starts there, and the text is saved in `encoding`.
    void takeRecovered(const QString &path, fileencoding::Encoding encoding)
    {
        CommonDialog2.FileName = path;
        m_path = path;
        m_encoding = encoding;
    }

private:
    void showError(const QString &text);

    DocumentText &m_document;
    MessageBoxes &m_boxes;
    FileDialogs &m_dialogs;
    CommonDialog CommonDialog1; // Open only
    CommonDialog CommonDialog2; // SaveDocumentAs only
    RecoveryCopy *m_recovery = nullptr;
    // What was last opened, saved or started: the text that needs no keeping.
    TextTree m_baseline;
    // The file's own, from the last open; code page 932 for a new document.
    fileencoding::Encoding m_encoding = fileencoding::Encoding::Cp932;
    // The file the text was last opened from or saved to; empty for a new one.
    QString m_path;
    BrowserCopies m_browserCopies;
};
