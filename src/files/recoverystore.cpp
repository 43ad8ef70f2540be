#include "files/recoverystore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtEndian>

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

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool makePrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return chmod(native(path).constData(), 0700) == 0;
}

void syncFolder(const QString &path)
{
    const int fd = open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QByteArray payloadOf(const QString &text)
{
    QByteArray payload(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), payload.data());
    return payload;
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
    if (!numeric || version != RecoveryStore::formatVersion)
        return std::nullopt;
    const QByteArray path = headerValue(lines, 2, "path");
    const std::optional<Encoding> encoding = encodingNamed(headerValue(lines, 3, "encoding"));
    const qsizetype characters = headerValue(lines, 4, "characters").toLongLong(&numeric);
    const QByteArray checksum = headerValue(lines, 5, "sha256");
    const QByteArray payload = bytes.mid(headerEnd + 2);
    if (!encoding || !numeric || characters < 0 || payload.size() != characters * 2 ||
        QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() != checksum)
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
    if (!makePrivateFolder(m_folder))
        return systemReason();
    const QByteArray payload = payloadOf(copy.text);
    QByteArray header = magic;
    header += "\nversion " + QByteArray::number(formatVersion);
    header += "\npath " + QUrl::toPercentEncoding(copy.documentPath);
    header += "\nencoding " + nameOf(copy.encoding);
    header += "\ncharacters " + QByteArray::number(copy.text.size());
    header += "\nsha256 " + QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
    header += "\n\n";

    const QString partial = copyPath() + QStringLiteral(".part");
    const int fd =
        open(native(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemReason();
    const bool written = writeAll(fd, header) && writeAll(fd, payload) && fsync(fd) == 0;
    const QString reason = written ? QString() : systemReason();
    if (close(fd) != 0 || !written ||
        rename(native(partial).constData(), native(copyPath()).constData()) != 0) {
        const QString failure = reason.isEmpty() ? systemReason() : reason;
        unlink(native(partial).constData());
        return failure;
    }
    syncFolder(m_folder);
    return {};
}

void RecoveryStore::remove() const
{
    if (unlink(native(copyPath()).constData()) == 0)
        syncFolder(m_folder);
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
    syncFolder(folder);
    syncFolder(m_folder);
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
