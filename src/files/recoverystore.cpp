/*
 * Turns an unsaved text, its path and its encoding into a self-checking file and back. Six header
 * lines and a blank line come first, then a payload of UTF-16LE units: the path, then the text.
 * Every write goes through writeTo(), which builds a ".part" file, fills in the checksum and puts
 * the file in place of the target. read() hands the bytes to parse() and moves aside what that
 * refuses. An object holds just a folder and a key, so the state shared between calls is the files
 * on disk, whose names copyPath() makes and keyOf() takes apart.
 */
#include "files/recoverystore.h"

#include "files/crc32c.h"
#include "files/durablefile.h"
#include "files/sessionowner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace
{
// Compared whole with a copy's first line, so changing it makes parse() refuse the copies already
// on disk.
const QByteArray magic = QByteArrayLiteral("Quillnest recovery copy");
const QString copyPrefix = QStringLiteral("unsaved");
const QString copySuffix = QStringLiteral(".qnrc");
const QString partialSuffix = QStringLiteral(".part");

// The session key in a copy's file name, or nothing when the name is not a
// copy's: "unsaved-<key>.qnrc", or "unsaved.qnrc" with an empty key.
std::optional<QString> keyOf(const QString &name, const QString &suffix)
{
    if (!name.startsWith(copyPrefix) || !name.endsWith(suffix))
        return std::nullopt;
    // "unsaved-ab.qnrc" leaves "-ab" here and gives "ab"; "unsaved.qnrc" leaves nothing and gives
    // an empty key. The dash check turns away "unsavedab.qnrc", which the folder listings'
    // wildcard lets through.
    const QString key = name.chopped(suffix.size()).mid(copyPrefix.size());
    if (!key.isEmpty() && !key.startsWith(u'-'))
        return std::nullopt;
    return key.mid(1);
}

// The text goes to disk in pieces of this many bytes.
constexpr qsizetype pieceBytes = qsizetype(1) << 20;

// Padded to eight digits, so that the real checksum fits exactly over the zero one writeTo() puts
// in first: 0x1a2b becomes "00001a2b".
QByteArray checksumText(quint32 crc)
{
    return QByteArray::number(crc, 16).rightJustified(8, '0');
}

using fileencoding::Encoding;
// These names are part of the file format, used for writing and for reading. An encoding without a
// row here gets an empty name, and parse() refuses a copy written with it.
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

// A line that is absent or has another name gives an empty value. For a number, an encoding or a
// checksum that fails the later check by itself, so parse() need not test for it separately.
QByteArray headerValue(const QList<QByteArray> &lines, int index, const QByteArray &name)
{
    if (index >= lines.size() || !lines[index].startsWith(name + ' '))
        return {};
    return lines[index].mid(name.size() + 1);
}

// The checksum comes last, so that a writer may fill it in once the text is
// written: checksumAt() tells where. The path's units come before the text's,
// as UTF-16 like them: a name may hold what no UTF-8 can (NTFS allows a lone
// surrogate).
QByteArray headerOf(const QString &documentPath, Encoding encoding, qsizetype characters,
                    quint32 crc)
{
    QByteArray header = magic;
    header += "\nversion " + QByteArray::number(RecoveryStore::formatVersion);
    header += "\npath " + QByteArray::number(documentPath.size());
    header += "\nencoding " + nameOf(encoding);
    header += "\ncharacters " + QByteArray::number(characters);
    header += "\ncrc32c " + checksumText(crc) + "\n\n";
    return header;
}

qsizetype checksumAt(const QByteArray &header)
{
    // The header ends in eight digits and two newlines: in one of 110 bytes the digits start at
    // 100.
    return header.size() - 2 - 8;
}
} // namespace

std::optional<RecoveryStore::Copy> RecoveryStore::parse(const QByteArray &bytes)
{
    // The first blank line ends the header, as no header value holds a newline. The same two bytes
    // may occur again within the payload without harm.
    const qsizetype headerEnd = bytes.indexOf("\n\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    if (lines.size() != 6 || lines[0] != magic)
        return std::nullopt;
    bool numeric = false;
    const int version = headerValue(lines, 1, "version").toInt(&numeric);
    if (!numeric || version < 1 || version > RecoveryStore::formatVersion)
        return std::nullopt;
    // Before version 3 the path was percent-encoded UTF-8 in the header.
    const QByteArray path = headerValue(lines, 2, "path");
    // Versions 1 and 2 have no path length to convert, so this starts true for them and the path
    // takes no units: their whole payload is text.
    bool pathNumeric = version < 3;
    const qsizetype pathUnits = version < 3 ? 0 : path.toLongLong(&pathNumeric);
    const std::optional<Encoding> encoding = encodingNamed(headerValue(lines, 3, "encoding"));
    const qsizetype characters = headerValue(lines, 4, "characters").toLongLong(&numeric);
    const QByteArrayView payload = QByteArrayView(bytes).sliced(headerEnd + 2);
    // The sum covers everything after the header, so from version 3 on it covers the path as well
    // as the text.
    const bool intact =
        version == 1 ? QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() ==
                           headerValue(lines, 5, "sha256")
                     : checksumText(crc32c::extend(0, payload)) == headerValue(lines, 5, "crc32c");
    // The length fields are compared with what is there, never added or
    // multiplied: any value a damaged copy holds must be safe.
    const qsizetype units = payload.size() / 2;
    // The order matters: once pathUnits is known to lie between 0 and units, the difference cannot
    // be negative, and so neither can a character count equal to it. A payload of 10 bytes is 5
    // units; with a path of 2 the header must say 3 characters.
    if (!encoding || !numeric || !pathNumeric || payload.size() % 2 != 0 || pathUnits < 0 ||
        pathUnits > units || characters != units - pathUnits || !intact)
        return std::nullopt;
    Copy copy;
    copy.text = QString(characters, Qt::Uninitialized);
    // The offset is in bytes, the count in units. The source needs no alignment, which matters
    // because the header may have any length.
    qFromLittleEndian<char16_t>(payload.constData() + 2 * pathUnits, characters, copy.text.data());
    if (version < 3) {
        copy.documentPath = QUrl::fromPercentEncoding(path);
    } else {
        copy.documentPath = QString(pathUnits, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(payload.constData(), pathUnits, copy.documentPath.data());
    }
    copy.encoding = *encoding;
    return copy;
}

// Gives the same bytes as writeTo() does for the same content, but builds them in memory. Path and
// text are joined first so that one checksum runs over both, in the order parse() expects.
QByteArray RecoveryStore::bytesOf(const Copy &copy)
{
    const QString units = copy.documentPath + copy.text;
    QByteArray payload(units.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(units.utf16(), units.size(), payload.data());
    return headerOf(copy.documentPath, copy.encoding, copy.text.size(),
                    crc32c::extend(0, payload)) +
           payload;
}

QString RecoveryStore::defaultFolder()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#endif
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value would make the folder depend on the working directory, so it counts as
    // unset.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillnest");
}

QString RecoveryStore::copyPath() const
{
    const QString name = m_key.isEmpty() ? copyPrefix : copyPrefix + u'-' + m_key;
    return QDir(m_folder).filePath(name + copySuffix);
}

QList<RecoveryStore::LeftCopy> RecoveryStore::leftCopies() const
{
    QList<LeftCopy> copies;
    // QDir::Time alone puts the newest first, hence Reversed. This session's own copy is listed
    // too.
    const QFileInfoList found = QDir(m_folder).entryInfoList(
        {copyPrefix + u'*' + copySuffix}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : found) {
        if (const std::optional<QString> key = keyOf(file.fileName(), copySuffix))
            copies.append({file.filePath(), *key});
    }
    return copies;
}

// This session's own partial goes without `runs` being asked, so this must not be called while a
// write() of the same session is under way. With an empty `runs`, every session's partials go.
void RecoveryStore::removeStalePartials(const std::function<bool(const QString &key)> &runs) const
{
    const QFileInfoList found = QDir(m_folder).entryInfoList(
        {copyPrefix + u'*' + copySuffix + partialSuffix}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : found) {
        const std::optional<QString> key = keyOf(file.fileName(), copySuffix + partialSuffix);
        // A program that runs may be writing its copy now.
        if (key && sessionowner::ended(*key, m_key, runs))
            DurableFile::remove(file.filePath());
    }
}

QString RecoveryStore::discardedFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("discarded"));
}

QString RecoveryStore::keptAsideFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("unreadable"));
}

RecoveryStore::Reading RecoveryStore::read(const QString &path) const
{
    Reading reading;
    QFile file(path.isEmpty() ? copyPath() : path);
    // Only a missing file counts as Nothing. One that exists but cannot be opened is treated like
    // a damaged one and moved aside.
    if (!file.exists())
        return reading;
    std::optional<Copy> copy;
    if (file.open(QIODevice::ReadOnly))
        copy = parse(file.readAll());
    // Closed before keepAside() moves it, since Windows can refuse to move an open file.
    file.close();
    if (copy) {
        reading.found = Found::Copy;
        reading.copy = std::move(*copy);
    } else {
        reading.found = Found::Unreadable;
        // Empty when the move failed; the copy is reported as Unreadable all the same.
        reading.keptAt = keepAside(file.fileName());
    }
    return reading;
}

RecoveryStore::Written RecoveryStore::write(const Copy &copy) const
{
    return write(TextTree(copy.text), copy.documentPath, copy.encoding);
}

RecoveryStore::Written RecoveryStore::write(const TextTree &text, const QString &documentPath,
                                            fileencoding::Encoding encoding) const
{
    return writeTo(m_folder, copyPath(), text, documentPath, encoding);
}

RecoveryStore::Written RecoveryStore::writeDiscarded(const TextTree &text,
                                                     const QString &documentPath,
                                                     fileencoding::Encoding encoding) const
{
    const Written written =
        writeTo(discardedFolder(), freshName(discardedFolder()), text, documentPath, encoding);
    // Pruned only after a success, so that a failed write does not cost an older copy its place.
    if (written.failure == FileFailure::None)
        pruneDiscarded();
    return written;
}

RecoveryStore::Written RecoveryStore::writeTo(const QString &folder, const QString &target,
                                              const TextTree &text, const QString &documentPath,
                                              fileencoding::Encoding encoding) const
{
    if (const FileFailure failure = DurableFile::makePrivateFolder(folder);
        failure != FileFailure::None)
        return {failure, QStringLiteral("フォルダー %1 を作れません。").arg(folder)};
    // The checksum's place is kept in the header and filled in once the
    // text is written, so that the text is gone through once.
    QByteArray header = headerOf(documentPath, encoding, text.length(), 0);

    // The partial's name does not match the pattern leftCopies() looks for, so a half-written file
    // is not offered as a copy.
    DurableFile file(target + partialSuffix);
    file.append(header);
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    quint32 crc = 0;
    // Carries the checksum from piece to piece, which gives the same sum as parse() computes over
    // the whole payload at once. The last call may have few bytes or none.
    const auto flush = [&] {
        const QByteArrayView bytes(piece.constData(), filled);
        crc = crc32c::extend(crc, bytes);
        file.append(bytes);
        filled = 0;
    };
    const auto put = [&](QStringView chunk) {
        while (!chunk.isEmpty() && file.error().isEmpty()) {
            // Both pieceBytes and `filled` are even, and a full piece is flushed at once, so there
            // is room for at least one whole unit. With 6 bytes left, a chunk of 10 units puts in
            // 3, flushes, and goes round again with 7.
            const qsizetype units = std::min(chunk.size(), (pieceBytes - filled) / 2);
            qToLittleEndian<char16_t>(chunk.utf16(), units, piece.data() + filled);
            filled += units * 2;
            chunk = chunk.sliced(units);
            if (filled == pieceBytes)
                flush();
        }
    };
    // The path must go first: parse() takes the first units of the payload for it.
    put(documentPath);
    text.chunks(0, text.length(), put);
    flush();
    // Eight bytes replace eight, so the header keeps its length and writing it again at 0 stops
    // just short of the payload. This has to come before replace(), while the file is still the
    // partial.
    header.replace(checksumAt(header), 8, checksumText(crc));
    file.writeAt(header, 0);
    const QString reason = file.replace(target);
    return {reason.isEmpty() ? FileFailure::None : file.failure(), reason};
}

void RecoveryStore::remove() const
{
    DurableFile::remove(copyPath());
}

// A name already taken gets "-2", then "-3" and so on, so copies made within the same millisecond
// stay apart.
QString RecoveryStore::freshName(const QString &folder)
{
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = QDir(folder).filePath(stamp + QStringLiteral(".qnrc"));
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1-%2.qnrc").arg(stamp).arg(n));
    return target;
}

QString RecoveryStore::moveInto(const QString &folder, const QString &path) const
{
    if (DurableFile::makePrivateFolder(folder) != FileFailure::None)
        return {};
    const QString target = freshName(folder);
    return DurableFile::move(path.isEmpty() ? copyPath() : path, target) ? target : QString();
}

QString RecoveryStore::keepAside(const QString &path) const
{
    return moveInto(keptAsideFolder(), path);
}

// Once moved, the copy has this session's name, so write(), remove() and a read() without a path
// act on it.
bool RecoveryStore::adopt(const QString &path) const
{
    return DurableFile::move(path, copyPath());
}

QString RecoveryStore::discard(const QString &path) const
{
    const QString moved = moveInto(discardedFolder(), path);
    // The two weeks count from the refusal, not from the copy's last write.
    if (!moved.isEmpty())
        DurableFile::touch(moved);
    // Runs even when the move failed, so old copies still go in time.
    pruneDiscarded();
    return moved;
}

void RecoveryStore::pruneDiscarded() const
{
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-discardedDays);
    const QFileInfoList kept =
        QDir(discardedFolder()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    // The list is newest first, so the index is the number of newer files. Of 12 recent files
    // those at 10 and 11 go; one 15 days old goes at any index. Every file in the folder counts,
    // whatever its name.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (i >= discardedFiles || kept[i].lastModified() < oldest)
            QFile::remove(kept[i].filePath());
    }
}
