#include "files/recoverystore.h"

#include "files/crc32c.h"
#include "files/posixio.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QByteArray magic = QByteArrayLiteral("Quillnest recovery copy");
const QString copyName = QStringLiteral("unsaved.qnrc");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return chmod(native(path).constData(), 0700) == 0;
}

// The text goes to disk in pieces of this many bytes.
constexpr qsizetype pieceBytes = qsizetype(1) << 20;

QByteArray checksumText(quint32 crc)
{
    return QByteArray::number(crc, 16).rightJustified(8, '0');
}

using fileencoding::Encoding;
const std::pair<Encoding, QByteArray> encodingNames[] = {
    {Encoding::Cp932, "cp932"},
    {Encoding::Utf8, "utf-8"},
    {Encoding::Utf8WithMark, "utf-8-mark"},
    {Encoding::Utf16LittleEndian, "utf-16le"},
    {Encoding::Utf16BigEndian, "utf-16be"},
};

QByteArray nameOf(Encoding encoding)
{
    for (const auto &[known, name] : encodingNames) {
        if (known == encoding)
            return name;
    }
    return {};
}

std::optional<Encoding> encodingNamed(const QByteArray &name)
{
    for (const auto &[known, knownName] : encodingNames) {
        if (knownName == name)
            return known;
    }
    return std::nullopt;
}

QByteArray headerValue(const QList<QByteArray> &lines, int index, const QByteArray &name)
{
    if (index >= lines.size() || !lines[index].startsWith(name + ' '))
        return {};
    return lines[index].mid(name.size() + 1);
}

// The copy's text and path, or nothing when the bytes are not a whole copy of
// this version.
std::optional<RecoveryStore::Copy> parse(const QByteArray &bytes)
{
    const qsizetype headerEnd = bytes.indexOf("\n\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    if (lines.size() != 6 || lines[0] != magic)
        return std::nullopt;
    bool numeric = false;
    const int version = headerValue(lines, 1, "version").toInt(&numeric);
    if (!numeric || (version != 1 && version != RecoveryStore::formatVersion))
        return std::nullopt;
    const QByteArray path = headerValue(lines, 2, "path");
    const std::optional<Encoding> encoding = encodingNamed(headerValue(lines, 3, "encoding"));
    const qsizetype characters = headerValue(lines, 4, "characters").toLongLong(&numeric);
    const QByteArrayView payload = QByteArrayView(bytes).sliced(headerEnd + 2);
    const bool intact =
        version == 1 ? QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() ==
                           headerValue(lines, 5, "sha256")
                     : checksumText(crc32c::extend(0, payload)) == headerValue(lines, 5, "crc32c");
    if (!encoding || !numeric || characters < 0 || payload.size() != characters * 2 || !intact)
        return std::nullopt;
    RecoveryStore::Copy copy;
    copy.text = QString(characters, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(payload.constData(), characters, copy.text.data());
    copy.documentPath = QUrl::fromPercentEncoding(path);
    copy.encoding = *encoding;
    return copy;
}
} // namespace

QString RecoveryStore::defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillnest");
}

QString RecoveryStore::copyPath() const
{
    return QDir(m_folder).filePath(copyName);
}

QString RecoveryStore::discardedFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("discarded"));
}

QString RecoveryStore::keptAsideFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("unreadable"));
}

RecoveryStore::Reading RecoveryStore::read() const
{
    Reading reading;
    QFile file(copyPath());
    if (!file.exists())
        return reading;
    std::optional<Copy> copy;
    if (file.open(QIODevice::ReadOnly))
        copy = parse(file.readAll());
    file.close();
    if (copy) {
        reading.found = Found::Copy;
        reading.copy = std::move(*copy);
    } else {
        reading.found = Found::Unreadable;
        reading.keptAt = keepAside();
    }
    return reading;
}

QString RecoveryStore::write(const Copy &copy) const
{
    return write(TextTree(copy.text), copy.documentPath, copy.encoding);
}

QString RecoveryStore::write(const TextTree &text, const QString &documentPath,
                             fileencoding::Encoding encoding) const
{
    if (!makePrivateFolder(m_folder))
        return posixio::systemReason();
    // The checksum's place is kept in the header and filled in once the
    // text is written, so that the text is gone through once.
    QByteArray header = magic;
    header += "\nversion " + QByteArray::number(formatVersion);
    header += "\npath " + QUrl::toPercentEncoding(documentPath);
    header += "\nencoding " + nameOf(encoding);
    header += "\ncharacters " + QByteArray::number(text.length());
    header += "\ncrc32c ";
    const qsizetype checksumAt = header.size();
    header += checksumText(0) + "\n\n";

    const QString partial = copyPath() + QStringLiteral(".part");
    const int fd =
        open(native(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return posixio::systemReason();
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    off_t offset = header.size();
    quint32 crc = 0;
    bool written = true;
    const auto flush = [&] {
        const QByteArrayView bytes(piece.constData(), filled);
        crc = crc32c::extend(crc, bytes);
        written = written && posixio::writeAllAt(fd, bytes, offset);
        offset += filled;
        filled = 0;
    };
    text.chunks(0, text.length(), [&](QStringView chunk) {
        while (!chunk.isEmpty() && written) {
            const qsizetype units = std::min(chunk.size(), (pieceBytes - filled) / 2);
            qToLittleEndian<char16_t>(chunk.utf16(), units, piece.data() + filled);
            filled += units * 2;
            chunk = chunk.sliced(units);
            if (filled == pieceBytes)
                flush();
        }
    });
    flush();
    header.replace(checksumAt, 8, checksumText(crc));
    written = written && posixio::writeAllAt(fd, header, 0) && fsync(fd) == 0;
    const QString reason = written ? QString() : posixio::systemReason();
    if (close(fd) != 0 || !written ||
        rename(native(partial).constData(), native(copyPath()).constData()) != 0) {
        const QString failure = reason.isEmpty() ? posixio::systemReason() : reason;
        unlink(native(partial).constData());
        return failure;
    }
    posixio::syncFolder(native(m_folder));
    return {};
}

void RecoveryStore::remove() const
{
    if (unlink(native(copyPath()).constData()) == 0)
        posixio::syncFolder(native(m_folder));
}

QString RecoveryStore::moveInto(const QString &folder) const
{
    if (!makePrivateFolder(folder))
        return {};
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = QDir(folder).filePath(stamp + QStringLiteral(".qnrc"));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1-%2.qnrc").arg(stamp).arg(n));
    if (rename(native(copyPath()).constData(), native(target).constData()) != 0)
        return {};
    posixio::syncFolder(native(folder));
    posixio::syncFolder(native(m_folder));
    return target;
}

QString RecoveryStore::keepAside() const
{
    return moveInto(keptAsideFolder());
}

QString RecoveryStore::discard() const
{
    const QString moved = moveInto(discardedFolder());
    // The two weeks count from the refusal, not from the copy's last write.
    if (!moved.isEmpty())
        utimensat(AT_FDCWD, native(moved).constData(), nullptr, 0);
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-discardedDays);
    const QFileInfoList kept =
        QDir(discardedFolder()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (i >= discardedFiles || kept[i].lastModified() < oldest)
            QFile::remove(kept[i].filePath());
    }
    return moved;
}
