#include "platform/clipboard.h"

#include "platform/linebreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

namespace
{
const QString documentType = QString::fromLatin1(documentTextMimeType);
} // namespace

QMimeData *documentMimeData(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(linebreaks::toLineFeeds(text));
    QByteArray exact(text.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), exact.data());
    data->setData(documentType, exact);
    return data;
}

bool holdsDocumentText(const QMimeData *data)
{
    return data && (data->hasFormat(documentType) || data->hasText());
}

std::optional<QString> documentText(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    if (data->hasFormat(documentType)) {
        const QByteArray exact = data->data(documentType);
        QString text(exact.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        qFromLittleEndian<char16_t>(exact.constData(), text.size(), text.data());
        return text;
    }
    if (data->hasText())
        return linebreaks::toCrLf(data->text());
    return std::nullopt;
}

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setMimeData(documentMimeData(text));
}

QString QtClipboard::text() const
{
    return documentText(QGuiApplication::clipboard()->mimeData()).value_or(QString());
}
