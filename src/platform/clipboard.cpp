#include "platform/clipboard.h"

#include "platform/linebreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

namespace mimetext
{

namespace
{
const QString exactTypeName = QString::fromLatin1(exactType);
} // namespace

QMimeData *fromDocumentText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(linebreaks::toLineFeeds(text));
    QByteArray exact(text.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), exact.data());
    data->setData(exactTypeName, exact);
    return data;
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
        QString text(exact.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        qFromLittleEndian<char16_t>(exact.constData(), text.size(), text.data());
        return text;
    }
    if (data->hasText())
        return linebreaks::toCrLf(data->text());
    return std::nullopt;
}

} // namespace mimetext

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setMimeData(mimetext::fromDocumentText(text));
}

QString QtClipboard::text() const
{
    return mimetext::toDocumentText(QGuiApplication::clipboard()->mimeData()).value_or(QString());
}
