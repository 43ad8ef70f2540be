#include "files/browsercopy.h"

#include "files/documentformat.h"
#include "files/documentio.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <new>

namespace
{
// Where the head's tags stand; a page that hides its head further down keeps it.
constexpr qsizetype searchedUnits = 64 * 1024;
} // namespace

namespace browsercopy
{

QString baseTag(const QString &folder)
{
#ifdef Q_OS_WIN
    QString href =
        QUrl::fromLocalFile(QDir(folder).absolutePath() + u'/').toString(QUrl::FullyEncoded);
#else
    // The folder's own bytes, which need not be UTF-8; QDir would lose them.
    QString path = QDir::cleanPath(
        QDir::isAbsolutePath(folder) ? folder : QDir::currentPath() + u'/' + folder);
    if (!path.endsWith(u'/'))
        path += u'/';
    QString href =
        QStringLiteral("file://") +
        QString::fromLatin1(filenames::toNative(path).toPercentEncoding("/!$&'()*+,;=:@"));
#endif
    href.replace(u'&', QStringLiteral("&amp;"));
    return QStringLiteral("<base href=\"%1\">").arg(href);
}

std::optional<qsizetype> basePosition(const TextTree &text)
{
    const QString head = text.mid(0, qMin(text.length(), searchedUnits));
    static const QRegularExpression ownBase(QStringLiteral("<base[\\s/>]"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (head.contains(ownBase))
        return std::nullopt;
    for (const char *element : {"head", "html", "!doctype"}) {
        const QRegularExpression tag(QStringLiteral("<%1(\\s[^>]*)?>").arg(QLatin1String(element)),
                                     QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = tag.match(head);
        if (match.hasMatch())
            return match.capturedEnd();
    }
    return 0;
}

} // namespace browsercopy

BrowserCopies::BrowserCopies() = default;
BrowserCopies::~BrowserCopies() = default;

QString BrowserCopies::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

BrowserCopies::Written BrowserCopies::write(const TextTree &text, fileencoding::Encoding encoding,
                                            const QString &documentFolder)
{
    try {
        // Made with mode 0700 and removed, with every copy in it, when the
        // program ends.
        if (!m_folder || !m_folder->isValid())
            m_folder = std::make_unique<QTemporaryDir>(
                QDir::temp().filePath(QStringLiteral("quillnest-browser-XXXXXX")));
        if (!m_folder->isValid())
            return {{}, m_folder->errorString()};
        TextTree page = text;
        if (!documentFolder.isEmpty()) {
            if (const std::optional<qsizetype> at = browsercopy::basePosition(text))
                page = text.replaced(*at, 0, browsercopy::baseTag(documentFolder));
        }
        const documentformat::Written written = documentformat::write(page, encoding);
        // A new name for every look: a browser may still show the last one.
        QFile file(
            QDir(m_folder->path()).filePath(QStringLiteral("page-%1.html").arg(++m_written)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFile::ReadOwner | QFile::WriteOwner))
            return {{}, file.errorString()};
        if (file.write(written.bytes) != written.bytes.size() || !file.flush()) {
            const QString error = file.errorString();
            file.remove();
            return {{}, error};
        }
        return {file.fileName(), {}};
    } catch (const std::bad_alloc &) {
        return {{}, documentio::outOfMemory};
    }
}
