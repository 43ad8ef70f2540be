#pragma once

#include "files/browsercopy.h"
#include "files/documentio.h"
#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QString>

#include <vector>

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
    // Writes the document's file, the one last opened or saved, in its
    // encoding and without a dialog; asks first where another program
    // changed or removed it. A new document goes through Save As. Returns
    // whether a file was written.
    bool saveInPlace();

    // What the next save and the browser's copy are written in.
    fileencoding::Encoding encoding() const;
    // Chooses the encoding of the next save, and makes the text's encoding
    // declaration name it in the same undo step: undoing that step takes
    // the choice back too, and redoing it makes it again. The encoding in
    // force chosen again rewrites a declaration that names another.
    void chooseEncoding(fileencoding::Encoding encoding);
    // After every edit: an undo may have taken a choice back.
    void textChanged();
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
        setEncoding(encoding);
        m_recoveryEncoding = encoding;
        m_onDisk = documentio::stampOf(path);
    }

private:
    void showError(const QString &text);
    bool writeTo(const QString &path);
    // The encoding of a document opened, recovered or started afresh.
    void setEncoding(fileencoding::Encoding encoding)
    {
        m_encoding = encoding;
        m_choices.clear();
    }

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
    // The encodings chosen since, oldest first, each with the undo step of
    // its declaration edit (0: it edited nothing).
    struct Choice {
        fileencoding::Encoding encoding;
        quint64 step;
    };
    std::vector<Choice> m_choices;
    // What the recovery copy was last told.
    fileencoding::Encoding m_recoveryEncoding = fileencoding::Encoding::Cp932;
    // The file the text was last opened from or saved to; empty for a new one.
    QString m_path;
    // m_path as it was when last opened or saved.
    // What tells whether another program wrote the file since.
    std::optional<documentio::FileStamp> m_onDisk;
    BrowserCopies m_browserCopies;
};
