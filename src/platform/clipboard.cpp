#include "platform/clipboard.h"

#include "platform/linebreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>
#include <memory>

namespace mimetext
{

namespace
{
const QString exactTypeName = QString::fromLatin1(exactType);
} // namespace

QMimeData *fromDocumentText(const QString &text)
{
    // Held by a unique_ptr while it is filled, so an exception does not leak it; the caller then
    // owns the result.
    auto data = std::make_unique<QMimeData>();
    data->setText(linebreaks::toLineFeeds(text));
    QByteArray exact(text.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), exact.data());
    data->setData(exactTypeName, exact);
    return data.release();
}

bool holdsText(const QMimeData *data)
{
    return data && (data->hasFormat(exactTypeName) || data->hasText());
}

std::optional<QString> toDocumentText(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(exactTypeName)) {
        const QByteArray exact = data->data(exactTypeName);
        // The division drops an odd last byte: five bytes give two characters.
        QString text(exact.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        qFromLittleEndian<char16_t>(exact.constData(), text.size(), text.data());
        return text;
    }
    if (data->hasText())
        return linebreaks::toCrLf(data->text());
    return std::nullopt;
}

QString droppedLocalFile(const QMimeData *data)
{
    // The program's own text dragged out and back is text, whatever else it carries.
    if (!data || data->hasFormat(exactTypeName) || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Several files, or a single address that is not local, give an empty path.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

} // namespace mimetext

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

void QtClipboard::setText(const QString &text)
{
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(mimetext::fromDocumentText(text));
}

void QtClipboard::replace(const QString &text)
{
    // Made before the clipboard is emptied, since making it may run out of memory.
    std::unique_ptr<QMimeData> data(mimetext::fromDocumentText(text));
    clear();
    QGuiApplication::clipboard()->setMimeData(data.release());
}

QString QtClipboard::text() const
{
    // Data without text and an empty text both come back as an empty string.
    return mimetext::toDocumentText(QGuiApplication::clipboard()->mimeData()).value_or(QString());
}
