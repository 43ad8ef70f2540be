/*
 * Moves the document between its file, the editor and the recovery copy, asking the user where
 * work could be lost. Opening and saving end alike: once the disk step has succeeded, the text's
 * version becomes the baseline, and the path, the file's stamp and the recovery copy are brought
 * into line with it. Later calls rest on that state: the baseline tells whether an open would
 * replace unsaved work, and the stamp tells whether another program touched the file. The encoding
 * is worked out at each use from the choices made since the last open and the undo steps still
 * done.
 */
#include "files/documentfiles.h"

#include "files/documentformat.h"
#include "files/documentio.h"
#include "files/documentskeleton.h"
#include "files/encodingdeclaration.h"
#include "files/recoverycopy.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "text/documenttext.h"

#include <QDir>
#include <new>

namespace
{

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The %1 is left in place for the caller to fill with the count.
QString unencodableNotice(fileencoding::Encoding encoding)
{
    if (encoding == fileencoding::Encoding::Cp932)
        return QStringLiteral(
            "Shift_JIS にない %1 文字を、HTML の数値文字参照 (&#番号;) で書き込みました。");
    return QStringLiteral("対になっていないサロゲート %1 文字を、置換文字 (U+FFFD) "
                          "で書き込みました。");
}

} // namespace

// The baseline starts as the skeleton, so a document holding any other text counts as unsaved even
// before the first open or save.
DocumentFiles::DocumentFiles(DocumentText &document, MessageBoxes &boxes, FileDialogs &dialogs)
    : m_document(document), m_boxes(boxes), m_dialogs(dialogs), m_baseline(DocumentSkeleton)
{
}

void DocumentFiles::showError(const QString &text)
{
    m_boxes.show(text, msgbox::OkExclamation, QStringLiteral("エラー"));
}

void DocumentFiles::open()
{
    CommonDialog1.Filter = openFilter;
    const std::optional<QString> path =
        m_dialogs.showOpen(CommonDialog1.Filter, CommonDialog1.FileName);
    if (path)
        openFile(*path);
}

void DocumentFiles::openFile(const QString &path)
{
    // Set before reading, so the next Open dialog starts at this file even if it can't be read.
    // Save As has its own dialog state and does not follow.
    CommonDialog1.FileName = path;

    try {
        const documentio::ReadOutcome read = documentio::readDocument(path);
        // Returning here leaves the text, path and encoding of the current document as they were.
        if (!read.ok()) {
            showError(
                QStringLiteral("「%1」を開けませんでした。\n%2").arg(shown(path), read.error));
            return;
        }
        // Work that is on no disk stays one undo away, and its recovery copy
        // among the discarded ones; otherwise Open starts afresh.
        const TextTree replaced = m_document.version();
        // Must be settled before the text is replaced and the baseline moves. Text edited and then
        // brought back to the baseline counts as saved.
        const bool unsaved = !replaced.equals(m_baseline);
        if (unsaved)
            m_document.replaceAll(read.text);
        else
            m_document.setText(read.text);
        // Drops the choices made for the previous text as well; their undo steps must not decide
        // the encoding of this one.
        setEncoding(read.encoding);
        m_path = path;
        m_onDisk = documentio::stampOf(path);
        m_baseline = m_document.version();
        if (m_recovery && unsaved)
            m_recovery->settleReplacing(replaced, m_baseline, path, m_encoding);
        else if (m_recovery)
            m_recovery->settle(m_baseline, path, m_encoding);
        m_recoveryEncoding = m_encoding;
    } catch (const std::bad_alloc &) {
        showError(QStringLiteral("「%1」を開けませんでした。\n%2")
                      .arg(shown(path), documentio::outOfMemory));
    }
}

bool DocumentFiles::SaveDocumentAs(const QString &filter)
{
    CommonDialog2.Filter = filter;
    const std::optional<QString> path =
        m_dialogs.showSave(CommonDialog2.Filter, CommonDialog2.FileName);
    if (!path)
        return false;
    // Kept even if the write then fails, so that another try starts at the same name.
    CommonDialog2.FileName = *path;
    return writeTo(*path);
}

bool DocumentFiles::saveInPlace()
{
    if (m_path.isEmpty())
        return SaveDocumentAs(htmFirstFilter);
    const QString title = QStringLiteral("上書き保存");
    const std::optional<documentio::FileStamp> now = documentio::stampOf(m_path);
    if (!now) {
        const int answer = m_boxes.show(
            QStringLiteral("「%1」が見つかりません。移動、名前の変更または削除されたようです。\n"
                           "名前を付けて保存しますか？")
                .arg(shown(m_path)),
            msgbox::YesNoQuestion, title);
        return answer == msgbox::Yes && SaveDocumentAs(htmFirstFilter);
    }
    // An empty m_onDisk, left when no stamp could be taken, also differs from a present file and
    // leads to the question.
    if (now != m_onDisk) {
        const int answer = m_boxes.show(
            QStringLiteral("「%1」は、開くか保存した後にほかのプログラムで変更されています。\n"
                           "上書きすると、その変更は失われます。")
                .arg(shown(m_path)),
            msgbox::OverwriteSaveAsCancelWarning, title);
        if (answer == msgbox::SaveAs)
            return SaveDocumentAs(htmFirstFilter);
        if (answer != msgbox::Overwrite)
            return false;
    }
    return writeTo(m_path);
}

// Members change only after the write has succeeded, so a failed save leaves the baseline and path
// as they were. The choices of encoding are kept: after opening in code page 932, choosing UTF-8
// with step 5 and saving, undoing step 5 makes encoding() answer 932 again.
bool DocumentFiles::writeTo(const QString &path)
{
    // Encoded a leaf at a time: no second copy of the text is made.
    TextTree text;
    documentformat::Written written;
    QString error;
    const fileencoding::Encoding encoding = this->encoding();
    try {
        text = m_document.version();
        written = documentformat::write(text, encoding);
        error = documentio::writeDocument(path, written.bytes);
    } catch (const std::bad_alloc &) {
        error = documentio::outOfMemory;
    }
    if (!error.isEmpty()) {
        showError(QStringLiteral("「%1」に保存できませんでした。\n%2").arg(shown(path), error));
        return false;
    }
    // The very version that was written, not a fresh one from the document.
    m_baseline = text;
    m_path = path;
    // Taken after the write; the older stamp would make the next save in place mistake this one
    // for another program's.
    m_onDisk = documentio::stampOf(path);
    if (m_recovery)
        m_recovery->settle(text, path, encoding);
    m_recoveryEncoding = encoding;
    // The file is already written by now, so this is a notice and the save still counts as done.
    if (written.unencodable > 0) {
        m_boxes.show(unencodableNotice(encoding).arg(written.unencodable), msgbox::OkExclamation,
                     QStringLiteral("保存"));
    }
    return true;
}

fileencoding::Encoding DocumentFiles::encoding() const
{
    // The newest choice still in force: one whose declaration edit was
    // undone is not.
    for (auto choice = m_choices.rbegin(); choice != m_choices.rend(); ++choice) {
        // Step 0 has no edit to undo, so such a choice holds until a newer one is in force.
        if (choice->step == 0 || m_document.isDone(choice->step))
            return choice->encoding;
    }
    return m_encoding;
}

void DocumentFiles::textChanged()
{
    // With no choices the encoding is m_encoding, which undo and redo do not touch.
    if (m_choices.empty())
        return;
    const fileencoding::Encoding now = encoding();
    // Compared first, so that ordinary edits do not tell the recovery copy what it already knows.
    if (m_recovery && now != m_recoveryEncoding)
        m_recovery->setDocument(m_path, now);
    m_recoveryEncoding = now;
}

void DocumentFiles::chooseEncoding(fileencoding::Encoding encoding)
{
    encodingdeclaration::Edit edit;
    try {
        // The piece starts at 0, so the edit's position is valid in the whole document too.
        edit = encodingdeclaration::declare(
            m_document.version().mid(0, encodingdeclaration::searchedUnits), encoding);
        // Room is made before the text is edited: push_back at the end then cannot run out of
        // memory and leave a changed declaration without its choice.
        m_choices.reserve(m_choices.size() + 1);
    } catch (const std::bad_alloc &) {
        showError(
            QStringLiteral("文字コードを変えられませんでした。\n%1").arg(documentio::outOfMemory));
        return;
    }
    // The encoding in force chosen again only puts right a declaration that
    // names another.
    if (encoding == this->encoding() && edit.outcome != encodingdeclaration::Outcome::Changed)
        return;
    quint64 step = 0;
    if (edit.changesText()) {
        try {
            m_document.replaceKeepingSelection(edit.position, edit.removed, edit.text);
        } catch (const std::bad_alloc &) {
            // The bytes and the declaration would disagree: no change at all.
            showError(QStringLiteral("文字コードの宣言を書き換えられませんでした。\n%1")
                          .arg(documentio::outOfMemory));
            return;
        }
        // Read straight after the edit, while the last step is still the declaration's.
        step = m_document.lastStep();
    } else if (edit.outcome == encodingdeclaration::Outcome::NoHead) {
        m_boxes.show(QStringLiteral("<head> がないため、文字コードの宣言 <meta charset=\"%1\"> を"
                                    "入れられませんでした。ファイルは %1 で保存します。")
                         .arg(encodingdeclaration::nameOf(encoding)),
                     msgbox::OkExclamation, QStringLiteral("文字コード"));
    }
    // The copy of the changed text is kept in the new encoding.
    if (m_recovery)
        m_recovery->setDocument(m_path, encoding);
    m_recoveryEncoding = encoding;
    m_choices.push_back({encoding, step});
}

void DocumentFiles::newDocument()
{
    const int answer = m_boxes.show(QStringLiteral("変更を保存しますか？"),
                                    msgbox::YesNoCancelQuestion, QStringLiteral("確認中"));
    if (answer == msgbox::Yes)
        SaveDocumentAs(htmFirstFilter);
    else if (answer == msgbox::No) {
        m_document.setText(DocumentSkeleton);
        setEncoding(fileencoding::Encoding::Cp932);
        // An empty path sends the next save in place through Save As.
        m_path.clear();
        m_onDisk.reset();
        m_baseline = m_document.version();
        if (m_recovery)
            m_recovery->settle(m_baseline, QString(), m_encoding);
        m_recoveryEncoding = m_encoding;
    }
}

// Yes goes through the Save As dialog even when the document has a file. No also gives up the
// recovery copy, since the text was let go on purpose.
DocumentFiles::CloseAnswer DocumentFiles::closingPrompt()
{
    const int answer = m_boxes.show(QStringLiteral("編集中のファイルを保存しますか？"),
                                    msgbox::YesNoCancelQuestion, QStringLiteral("保存確認"));
    if (answer == msgbox::No) {
        if (m_recovery)
            m_recovery->forget();
        return CloseAnswer::Close;
    }
    // Closing after a cancelled or failed save would lose the text.
    if (answer == msgbox::Yes && SaveDocumentAs(htmFirstFilter))
        return CloseAnswer::Close;
    return CloseAnswer::KeepOpen;
}

std::optional<QString> DocumentFiles::writeBrowserCopy()
{
    BrowserCopies::Written written;
    try {
        // Cut from the path itself: QFileInfo would lose bytes that are not UTF-8.
        const QString folder =
            m_path.isEmpty() ? QString() : m_path.left(m_path.lastIndexOf(u'/') + 1);
        written = m_browserCopies.write(m_document.version(), encoding(), folder);
    } catch (const std::bad_alloc &) {
        written.error = documentio::outOfMemory;
    }
    // Covers both failures: when memory runs out the assignment never happens and the path is
    // still empty.
    if (written.path.isEmpty()) {
        showError(QStringLiteral("ブラウザで確認するためのコピーを書き込めませんでした。\n%1")
                      .arg(written.error));
        return std::nullopt;
    }
    return written.path;
}
