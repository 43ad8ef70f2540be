#include "files/documentfiles.h"

#include "files/documentformat.h"
#include "files/documentio.h"
#include "files/documentskeleton.h"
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

QString unencodableNotice(fileencoding::Encoding encoding)
{
    if (encoding == fileencoding::Encoding::Cp932)
        return QStringLiteral(
            "Shift_JIS にない %1 文字を、HTML の数値文字参照 (&#番号;) で書き込みました。");
    return QStringLiteral("対になっていないサロゲート %1 文字を、置換文字 (U+FFFD) "
                          "で書き込みました。");
}

} // namespace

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
    CommonDialog1.FileName = path;

    try {
        const documentio::ReadOutcome read = documentio::readDocument(path);
        if (!read.ok()) {
            showError(
                QStringLiteral("「%1」を開けませんでした。\n%2").arg(shown(path), read.error));
            return;
        }
        // Work that is on no disk stays one undo away, and its recovery copy
        // among the discarded ones; otherwise Open starts afresh.
        const TextTree replaced = m_document.version();
        const bool unsaved = !replaced.equals(m_baseline);
        if (unsaved)
            m_document.replaceAll(read.text);
        else
            m_document.setText(read.text);
        m_encoding = read.encoding;
        m_path = path;
        m_baseline = m_document.version();
        if (m_recovery && unsaved)
            m_recovery->settleReplacing(replaced, m_baseline, path, m_encoding);
        else if (m_recovery)
            m_recovery->settle(m_baseline, path, m_encoding);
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
    CommonDialog2.FileName = *path;

    // Encoded a leaf at a time: no second copy of the text is made.
    TextTree text;
    documentformat::Written written;
    QString error;
    try {
        text = m_document.version();
        written = documentformat::write(text, m_encoding);
        error = documentio::writeDocument(*path, written.bytes);
    } catch (const std::bad_alloc &) {
        error = documentio::outOfMemory;
    }
    if (!error.isEmpty()) {
        showError(QStringLiteral("「%1」に保存できませんでした。\n%2").arg(shown(*path), error));
        return false;
    }
    m_baseline = text;
    m_path = *path;
    if (m_recovery)
        m_recovery->settle(text, *path, m_encoding);
    if (written.unencodable > 0) {
        m_boxes.show(unencodableNotice(m_encoding).arg(written.unencodable), msgbox::OkExclamation,
                     QStringLiteral("保存"));
    }
    return true;
}

void DocumentFiles::newDocument()
{
    const int answer = m_boxes.show(QStringLiteral("変更を保存しますか？"),
                                    msgbox::YesNoCancelQuestion, QStringLiteral("確認中"));
    if (answer == msgbox::Yes)
        SaveDocumentAs(htmFirstFilter);
    else if (answer == msgbox::No) {
        m_document.setText(DocumentSkeleton);
        m_encoding = fileencoding::Encoding::Cp932;
        m_path.clear();
        m_baseline = m_document.version();
        if (m_recovery)
            m_recovery->settle(m_baseline, QString(), m_encoding);
    }
}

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
        written = m_browserCopies.write(m_document.version(), m_encoding, folder);
    } catch (const std::bad_alloc &) {
        written.error = documentio::outOfMemory;
    }
    if (written.path.isEmpty()) {
        showError(QStringLiteral("ブラウザで確認するためのコピーを書き込めませんでした。\n%1")
                      .arg(written.error));
        return std::nullopt;
    }
    return written.path;
}
