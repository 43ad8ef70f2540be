#include "files/browsercopy.h"

#include "files/documentformat.h"
#include "files/documentio.h"
#include "files/sessionowner.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <new>
#include <system_error>

namespace
{
// Where the head's tags stand; a page that hides its head further down keeps it.
constexpr qsizetype searchedUnits = 64 * 1024;

const QString folderPrefix = QStringLiteral("quillnest-browser-");
// What QTemporaryDir puts in place of its template's XXXXXX, and the dash before.
constexpr qsizetype uniqueTail = 7;
const QString pageName = QStringLiteral("page.html");

// The session key in a page folder's name, "quillnest-browser-<key>-XXXXXX";
// empty for a name without one.
QString keyOf(const QString &folderName)
{
    const QString rest = folderName.mid(folderPrefix.size());
    if (!folderName.startsWith(folderPrefix) || rest.size() <= uniqueTail ||
        rest[rest.size() - uniqueTail] != u'-')
        return {};
    return rest.chopped(uniqueTail);
}

// The user a key is of: its first part, the user id or name.
QString userOf(const QString &key)
{
    return key.section(u'-', 0, 0);
}

// Puts `from` in the place of `to` in one step, as a rename does, whether
// or not `to` exists. The system's reason of a failure; empty on success.
QString replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFileInfo(from).filesystemFilePath(),
                            QFileInfo(to).filesystemFilePath(), error);
    return error ? QString::fromLocal8Bit(error.message()) : QString();
}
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
    // The character required after the name keeps a basefont element from counting as a base.
    static const QRegularExpression ownBase(QStringLiteral("<base[\\s/>]"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (head.contains(ownBase))
        return std::nullopt;
    // Tried from the innermost outwards, so a page with all three gets the tag inside its head.
    // Text ahead of a document type could switch the browser to quirks mode.
    for (const char *element : {"head", "html", "!doctype"}) {
        const QRegularExpression tag(QStringLiteral("<%1(\\s[^>]*)?>").arg(QLatin1String(element)),
                                     QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = tag.match(head);
        if (match.hasMatch())
            return match.capturedEnd();
    }
    return 0;
}

void removeLeftFolders(const QString &temporaryFolder, const QString &key,
                       const std::function<bool(const QString &key)> &runs)
{
    if (key.isEmpty())
        return;
    const QFileInfoList found =
        QDir(temporaryFolder)
            .entryInfoList({folderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : found) {
        const QString owner = keyOf(folder.fileName());
        if (owner.isEmpty() || folder.isSymLink() || userOf(owner) != userOf(key))
            continue;
        if (sessionowner::ended(owner, key, runs))
            QDir(folder.filePath()).removeRecursively();
    }
}

} // namespace browsercopy

BrowserCopies::BrowserCopies(const QString &key) : m_key(key) {}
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
        if (!m_folder || !m_folder->isValid()) {
            const QString name = m_key.isEmpty() ? folderPrefix : folderPrefix + m_key + u'-';
            m_folder = std::make_unique<QTemporaryDir>(
                QDir::temp().filePath(name + QStringLiteral("XXXXXX")));
        }
        if (!m_folder->isValid())
            return {{}, m_folder->errorString()};
        TextTree page = text;
        if (!documentFolder.isEmpty()) {
            if (const std::optional<qsizetype> at = browsercopy::basePosition(text))
                page = text.replaced(*at, 0, browsercopy::baseTag(documentFolder));
        }
        const documentformat::Written written = documentformat::write(page, encoding);
        const QDir folder(m_folder->path());
        QFile file(folder.filePath(pageName + QStringLiteral(".part")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                       QFile::ReadOwner | QFile::WriteOwner))
            return {{}, file.errorString()};
        if (file.write(written.bytes) != written.bytes.size() || !file.flush()) {
            const QString error = file.errorString();
            file.remove();
            return {{}, error};
        }
        file.close();
        // A browser still reading the last page reads it whole: it goes only
        // once the new one takes its name.
        QString path = folder.filePath(pageName);
        if (!replaceFile(file.fileName(), path).isEmpty()) {
            // Windows lets no name replace a file the browser holds open
            // without sharing its deletion: this look gets a name of its own.
            path = folder.filePath(QStringLiteral("page-%1.html").arg(++m_written));
            if (const QString error = replaceFile(file.fileName(), path); !error.isEmpty()) {
                file.remove();
                return {{}, error};
            }
        }
        // The copies of earlier looks that no browser holds go.
        for (const QString &earlier :
             folder.entryList({QStringLiteral("page-*.html")}, QDir::Files | QDir::Hidden)) {
            if (folder.filePath(earlier) != path)
                QFile::remove(folder.filePath(earlier));
        }
        return {path, {}};
    } catch (const std::bad_alloc &) {
        return {{}, documentio::outOfMemory};
    }
}
