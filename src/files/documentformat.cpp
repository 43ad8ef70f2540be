/*
 * Turns a file's bytes into the editor's text and back, settling the encoding and the line ends on
 * the way. Reading goes through PieceReader, even for a whole array: the first bytes decide an
 * encoding, the pieces are decoded straight into the text buffer, and a failure rewinds to a saved
 * position and tries the other of UTF-8 and code page 932. UTF-16 is collected first and decoded
 * at the end by readAs(). Pieces must be added in file order, with the last one flagged, before
 * finish() moves the text out. Writing encodes a flat string in one go or a tree piece by piece,
 * and counts the characters that had no form.
 */
#include "files/documentformat.h"

#include "files/cp932.h"
#include "files/utf8.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace documentformat
{

namespace
{

// A declaration is looked for in the first 1024 bytes.
constexpr qsizetype declarationWindow = 1024;

// Returns how many bytes at the start are below 0x80. The first loop tests eight at a time and
// stops at a word holding a higher byte; the second finds the exact place in that word and also
// covers a tail of fewer than eight bytes.
qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *const data = bytes.data();
    qsizetype i = 0;
    for (; bytes.size() - i >= 8; i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the data need not be aligned for a
        // 64-bit load.
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (i < bytes.size() && uchar(data[i]) < 0x80)
        ++i;
    return i;
}

// A CR as the very last character counts as lone too, so "a\r" gives true and applyLineRules()
// leaves that terminator to textFromFile().
bool hasLoneCr(QStringView text)
{
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 == text.size() || text[cr + 1] != u'\n')
            return true;
    }
    return false;
}

bool isUtf16(Encoding encoding)
{
    return encoding == Encoding::Utf16LittleEndian || encoding == Encoding::Utf16BigEndian;
}

// Code page 932 falls to UTF-8 here because write() for a tree makes its encoder before it
// branches on the encoding; for code page 932 that encoder is never used.
QStringConverter::Encoding qtEncodingOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LittleEndian:
        return QStringConverter::Utf16LE;
    case Encoding::Utf16BigEndian:
        return QStringConverter::Utf16BE;
    case Encoding::Cp932:
    case Encoding::Utf8:
    case Encoding::Utf8WithMark:
        break;
    }
    return QStringConverter::Utf8;
}

// Room for the leading CR LF and `length` characters after it, for decoders
// that write straight behind it.
QString withLeadingCrLf(qsizetype length)
{
    QString text(length + 2, Qt::Uninitialized);
    text[0] = u'\r';
    text[1] = u'\n';
    return text;
}

// The decoded characters stand after the leading CR LF. Only a file with
// lone CRs, which grow, needs its text built again.
void applyLineRules(QString &text, qsizetype length)
{
    // An empty file must give an empty text, not the bare leading CR LF. That is what a file of
    // one CR LF gives: "\r\n\r\n" loses its last two characters and "\r\n" stays.
    if (length == 0) {
        text.clear();
        return;
    }
    text.resize(2 + length);
    if (hasLoneCr(QStringView(text).sliced(2)))
        text = textFromFile(QStringView(text).sliced(2));
    else if (text.endsWith(u"\r\n"))
        text.chop(2);
}

// The buffer allows one UTF-16 unit for each byte. The encoding is left at the default of Opened,
// which is code page 932.
Opened readCp932(QByteArrayView bytes)
{
    Opened read;
    read.text = withLeadingCrLf(bytes.size());
    const cp932::DecodedInto into =
        cp932::decodeInto(bytes, reinterpret_cast<char16_t *>(read.text.data()) + 2);
    if (!into.ok()) {
        // The reported sequence is the byte at fault and the one after it, or a single byte when
        // the fault is in the last one: offset 9 of 10 bytes gives length 1.
        read.bad = {into.errorOffset, std::min<qsizetype>(2, bytes.size() - into.errorOffset)};
        read.text.clear();
        return read;
    }
    applyLineRules(read.text, into.length);
    return read;
}

Opened readUtf8(QByteArrayView bytes, qsizetype markSize)
{
    Opened read;
    read.encoding = markSize > 0 ? Encoding::Utf8WithMark : Encoding::Utf8;
    const QByteArrayView body = bytes.sliced(markSize);
    // The byte count is enough room: UTF-8 takes one to three bytes for one UTF-16 unit and four
    // bytes for two.
    read.text = withLeadingCrLf(body.size());
    const utf8::Decoded decoded =
        utf8::decodeInto(body, reinterpret_cast<char16_t *>(read.text.data()) + 2);
    if (decoded.scan.bad.found()) {
        // The decoder counts from behind the mark, so the mark is added back to give an offset in
        // the file: 5 in the body becomes 8 after a three-byte mark.
        read.bad = {markSize + decoded.scan.bad.offset, decoded.scan.bad.length};
        read.text.clear();
        return read;
    }
    applyLineRules(read.text, decoded.length);
    return read;
}

Opened readUtf16(QByteArrayView bytes, qsizetype markSize, Encoding encoding)
{
    Opened read;
    read.encoding = encoding;
    const QByteArrayView body = bytes.sliced(markSize);
    // Checked before decoding, so that a failure is reported with its place and no text is built
    // for it.
    const fileencoding::BadBytes bad =
        fileencoding::checkUtf16(body, encoding == Encoding::Utf16BigEndian);
    if (bad.found()) {
        read.bad = {markSize + bad.offset, bad.length};
        return read;
    }
    // A U+FEFF after the mark is a character.
    QStringDecoder decoder(qtEncodingOf(encoding), QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
    read.text = withLeadingCrLf(decoder.requiredSpace(body.size()));
    QChar *const start = read.text.data() + 2;
    // appendToBuffer() returns the end of what it wrote, so the difference is the real length;
    // requiredSpace() was just an upper bound.
    applyLineRules(read.text, decoder.appendToBuffer(start, body) - start);
    return read;
}

// A high surrogate followed by a low one is stepped over as a pair. In D83D D83D DE00 the first
// unit is lone and the other two are a pair, so the count is 1.
qsizetype loneSurrogates(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else
            ++count;
    }
    return count;
}

// Pairs units as loneSurrogates() does, so it replaces as many as that counted. One unit takes the
// place of one unit, which keeps the length and the indices valid.
QString withLoneSurrogatesReplaced(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (!out[i].isSurrogate())
            continue;
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

Written writeUtf8(QStringView text, Encoding encoding)
{
    const QByteArrayView mark = fileencoding::markOf(encoding);
    Written written;
    // Room for the encoder, whose last store may reach three bytes past the
    // text, and for the CR LF after it.
    written.bytes = QByteArray(mark.size() + 3 * text.size() + 3, Qt::Uninitialized);
    char *const data = written.bytes.data();
    if (!mark.isEmpty())
        std::memcpy(data, mark.data(), mark.size());
    const utf8::Encoded encoded = utf8::encodeInto(text, data + mark.size());
    char *const end = data + mark.size() + encoded.length;
    // Stored at the encoder's reported end, over anything it may have left beyond it; the resize
    // then cuts off the unused room.
    end[0] = '\r';
    end[1] = '\n';
    written.bytes.resize(end + 2 - data);
    written.unencodable = encoded.loneSurrogates;
    return written;
}

Written writeUtf16(QStringView text, Encoding encoding)
{
    Written written;
    // Qt's encoder passes lone surrogates through, which no file may hold.
    QString replaced;
    written.unencodable = loneSurrogates(text);
    if (written.unencodable > 0) {
        replaced = withLoneSurrogatesReplaced(text);
        // The view now points into `replaced`, which therefore has to live until the encoding
        // below is done.
        text = replaced;
    }
    const QByteArrayView mark = fileencoding::markOf(encoding);
    // The lengths are given because the literals contain zero bytes, at which a length taken from
    // the C string would stop.
    const QByteArrayView crLf = encoding == Encoding::Utf16LittleEndian
                                    ? QByteArrayView("\r\0\n\0", 4)
                                    : QByteArrayView("\0\r\0\n", 4);
    QStringEncoder encoder(qtEncodingOf(encoding), QStringEncoder::Flag::Stateless);
    written.bytes = QByteArray(mark.size() + encoder.requiredSpace(text.size()) + crLf.size(),
                               Qt::Uninitialized);
    char *out = written.bytes.data();
    std::memcpy(out, mark.data(), mark.size());
    out = encoder.appendToBuffer(out + mark.size(), text);
    std::memcpy(out, crLf.data(), crLf.size());
    written.bytes.resize(out + crLf.size() - written.bytes.data());
    return written;
}

// The text's leaves in order, with a surrogate pair that a seam cuts given
// whole, so that it is encoded as one character.
void forEachWholePiece(const TextTree &text, const std::function<void(QStringView)> &take)
{
    // Leaves ending "a" D83D and beginning DE00 "b" are given as "a", the pair, "b". Encoded
    // apart, the two halves would count as two lone surrogates. The views given for a pair or a
    // pending unit point at locals, so `take` must not keep them.
    char16_t pending = 0; // a high surrogate that ended the last leaf
    text.chunks(0, text.length(), [&](QStringView chunk) {
        if (pending != 0) {
            if (chunk.front().isLowSurrogate()) {
                const char16_t pair[2] = {pending, chunk.front().unicode()};
                take(QStringView(pair, 2));
                chunk = chunk.sliced(1);
            } else {
                take(QStringView(&pending, 1));
            }
            pending = 0;
        }
        // The chunk may have become empty above, when the low half of a pair was all it held.
        if (!chunk.isEmpty() && chunk.back().isHighSurrogate()) {
            pending = chunk.back().unicode();
            chunk.chop(1);
        }
        if (!chunk.isEmpty())
            take(chunk);
    });
    // The text ended in a high surrogate; it is still given, so that it is counted and replaced
    // like other lone ones.
    if (pending != 0)
        take(QStringView(&pending, 1));
}

// Room for `more` bytes after the end, growing by half at least.
char *roomAtEnd(QByteArray &bytes, qsizetype more)
{
    // The bytes returned are uninitialized, and the caller must resize down to what it really
    // wrote. With 90 bytes in a capacity of 100, asking for 20 reserves 150 rather than 110, so
    // that many small pieces don't each cause a reallocation.
    const qsizetype size = bytes.size();
    if (bytes.capacity() - size < more)
        bytes.reserve(std::max(size + more, bytes.capacity() + bytes.capacity() / 2));
    bytes.resize(size + more);
    return bytes.data() + size;
}

QString encodingName(fileencoding::Encoding encoding)
{
    switch (encoding) {
    case fileencoding::Encoding::Utf8:
    case fileencoding::Encoding::Utf8WithMark:
        return QStringLiteral("UTF-8");
    case fileencoding::Encoding::Utf16LittleEndian:
    case fileencoding::Encoding::Utf16BigEndian:
        return QStringLiteral("UTF-16");
    case fileencoding::Encoding::Cp932:
        break;
    }
    return QStringLiteral("Shift_JIS (コードページ 932)");
}

} // namespace

QString textFromFile(QStringView content)
{
    if (content.isEmpty())
        return {};
    // Exactly one terminator is dropped. CR LF is tested first and taken as a whole; otherwise a
    // last empty line, as in "a\r\n\r\n", would not survive as one.
    if (content.endsWith(u"\r\n"))
        content.chop(2);
    else if (content.endsWith(u'\r'))
        content.chop(1);

    // Every lone CR grows into a CR LF; typical files have none, so size for
    // the leading CR LF and grow only when one turns up.
    QString text;
    text.reserve(content.size() + 2);
    text.append(u"\r\n");
    qsizetype runStart = 0;
    // Copies runs that end in a lone CR and puts an LF behind each; CR LF pairs stay inside their
    // run. "a\rb" gives the runs "a\r" and "b", so the text becomes CR LF, a, CR LF, b.
    for (qsizetype cr = content.indexOf(u'\r'); cr >= 0; cr = content.indexOf(u'\r', cr + 1)) {
        if (cr + 1 < content.size() && content[cr + 1] == u'\n')
            continue;
        text.append(content.sliced(runStart, cr + 1 - runStart));
        text.append(u'\n');
        runStart = cr + 1;
    }
    text.append(content.sliced(runStart));
    return text;
}

// Unlike read(), this never switches to another encoding: bytes that don't fit are a failure.
Opened readAs(QByteArrayView bytes, Encoding encoding)
{
    if (encoding == Encoding::Cp932)
        return readCp932(bytes);
    const QByteArrayView mark = fileencoding::markOf(encoding);
    const qsizetype markSize = bytes.startsWith(mark) ? mark.size() : 0;
    if (isUtf16(encoding))
        return readUtf16(bytes, markSize, encoding);
    Opened read = readUtf8(bytes, markSize);
    // readUtf8() names the encoding by whether a mark was there. The one asked for is put back, so
    // UTF-8 with a mark stays so for bytes that came without it.
    read.encoding = encoding;
    return read;
}

Opened read(QByteArrayView bytes)
{
    PieceReader reader(bytes.size());
    reader.add(bytes, true);
    return reader.finish();
}

PieceReader::PieceReader(qsizetype expectedSize) : m_expectedSize(expectedSize) {}

// Until the encoding is decided, small pieces gather in m_head; a first piece that is large
// enough, or the last, is used where it lies. Afterwards a piece is taken directly unless the one
// before left part of a character in m_carry.
void PieceReader::add(QByteArrayView piece, bool last)
{
    if (!m_decided) {
        if (m_head.isEmpty() && (piece.size() >= declarationWindow || last)) {
            decide(piece);
            take(piece, last);
            return;
        }
        m_head.append(piece);
        if (m_head.size() < declarationWindow && !last)
            return;
        const QByteArray head = std::exchange(m_head, {});
        decide(head);
        take(head, last);
        return;
    }
    if (m_carry.isEmpty()) {
        take(piece, last);
        return;
    }
    // Four more bytes complete any character that was cut off.
    const qsizetype joined = std::min<qsizetype>(piece.size(), 4);
    QByteArray head = std::exchange(m_carry, {});
    head.append(piece.first(joined));
    take(head, last && joined == piece.size());
    if (joined == piece.size() || m_failed)
        return;
    // What the joined bytes left over is the start of a further character, and it came from this
    // piece, so the rest begins that much earlier. With E3 carried and 81 82 41 E3 joined, four of
    // the five bytes are taken and one is left, so the piece goes on from its byte 3.
    const qsizetype untaken = std::exchange(m_carry, {}).size();
    take(piece.sliced(joined - untaken), last);
}

// A mark outranks a declaration, and without either UTF-8 is a guess. For UTF-16 this returns with
// m_other empty and no text room, as take() merely collects those bytes.
void PieceReader::decide(QByteArrayView head)
{
    m_decided = true;
    std::optional<Encoding> first = fileencoding::marked(head);
    if (!first)
        first = fileencoding::declared(head);
    m_guessed = !first;
    m_encoding = first.value_or(Encoding::Utf8);
    if (isUtf16(m_encoding))
        return;
    m_other = m_encoding == Encoding::Cp932 ? Encoding::Utf8 : Encoding::Cp932;
    makeRoom(2 + m_expectedSize);
    m_text[0] = u'\r';
    m_text[1] = u'\n';
}

// Decodes at m_at.written and moves m_at forward, leaving a cut-off character in m_carry. `bytes`
// must begin at the file offset m_at.offset, so a carried character has to be put in front by the
// caller.
void PieceReader::take(QByteArrayView bytes, bool last)
{
    if (m_failed)
        return;
    if (isUtf16(m_encoding)) {
        m_kept.append(bytes);
        m_at.offset += bytes.size();
        return;
    }
    // What comes before the first byte that is not ASCII reads the same in
    // both encodings, so only from there on may bytes be needed again.
    if (m_other && !m_keeping) {
        const qsizetype ascii = asciiPrefix(bytes);
        if (ascii < bytes.size()) {
            if (ascii > 0) {
                // This call sees nothing but ASCII, so it goes no deeper. It moves m_at past the
                // prefix, which makes m_keptFrom, set just below, the exact place of the first
                // byte that may be read again.
                take(bytes.first(ascii), false);
                bytes = bytes.sliced(ascii);
            }
            m_keeping = true;
            m_keptFrom = m_at;
        }
    }
    // The mark is skipped at the start of the file only. It is counted in `taken` later, so
    // offsets stay those of the file.
    const qsizetype mark =
        m_at.offset == 0 ? fileencoding::markOf(m_encoding).size() : qsizetype(0);
    const QByteArrayView body = bytes.sliced(mark);
    makeRoom(m_at.written + body.size());
    // Fetched after makeRoom(), which may move the buffer.
    char16_t *const out = reinterpret_cast<char16_t *>(m_text.data()) + m_at.written;
    qsizetype length = 0;
    qsizetype taken = 0;
    fileencoding::BadBytes bad;
    if (m_encoding == Encoding::Cp932) {
        const cp932::DecodedInto into = cp932::decodePieceInto(body, out, last);
        length = into.length;
        taken = into.taken;
        if (!into.ok())
            bad = {into.errorOffset, std::min<qsizetype>(2, body.size() - into.errorOffset)};
    } else {
        const utf8::Decoded decoded = utf8::decodePieceInto(body, out, last);
        length = decoded.length;
        taken = decoded.taken;
        bad = decoded.scan.bad;
        m_multiByte = m_multiByte || decoded.scan.multiByte;
    }
    if (bad.found()) {
        // m_at has not moved yet, so characters decoded before the fault are simply written over
        // by the next attempt.
        fail(bytes, {mark + bad.offset, bad.length}, last);
        return;
    }
    settleLines(length);
    taken += mark;
    if (m_keeping) {
        // Looked at where they lie first: mostly the other encoding is ruled
        // out within the first piece, and nothing is copied.
        const QByteArrayView now = bytes.first(taken);
        const bool fits =
            m_kept.isEmpty() ? theOtherMayFit(now) : theOtherMayFit(m_kept.append(now));
        // Once the other encoding is ruled out there is nothing to fall back to: the kept bytes
        // are freed, and a later fault in the current encoding is final.
        if (!fits) {
            m_other.reset();
            m_keeping = false;
            m_kept = QByteArray();
        } else if (m_kept.isEmpty()) {
            m_kept = now.toByteArray();
        }
    }
    m_at.offset += taken;
    m_carry = bytes.sliced(taken).toByteArray();
}

void PieceReader::fail(QByteArrayView bytes, const fileencoding::BadBytes &bad, bool last)
{
    // Bytes guessed at that are not UTF-8 are code page 932, tried first.
    if (!m_firstFailed && !m_guessed) {
        m_firstFailed = m_encoding;
        m_bad = {m_at.offset + bad.offset, bad.length};
        m_badSequence = bytes.sliced(bad.offset, bad.length).toByteArray();
    }
    if (!m_other) {
        m_failed = true;
        return;
    }
    // Emptying m_other allows one switch at most, so the take() calls below cannot lead back and
    // forth between the encodings.
    m_encoding = *std::exchange(m_other, std::nullopt);
    m_guessed = false;
    m_keeping = false;
    // Restores the offset, the text length and the pending CR together. m_keeping was set if
    // m_other still is, because a fault needs a byte beyond ASCII.
    m_at = m_keptFrom;
    // With nothing kept, `bytes` itself begins at m_keptFrom. Otherwise it follows directly on the
    // kept bytes, which hold what was taken but not what was carried, so joining the two repeats
    // and loses nothing.
    if (m_kept.isEmpty()) {
        take(bytes, last);
        return;
    }
    QByteArray again = std::exchange(m_kept, {});
    again.append(bytes);
    take(again, last);
}

// As textFromFile() does, a piece at a time: the characters just decoded
// stand at m_at.written.
void PieceReader::settleLines(qsizetype decoded)
{
    // A piece may hold just part of a character; a pending CR then has to wait for the next one.
    if (decoded == 0)
        return;
    const qsizetype start = m_at.written;
    const qsizetype end = start + decoded;
    const QStringView piece = QStringView(m_text).sliced(start, decoded);
    // The last piece ended in a CR and this one doesn't begin with LF, so that CR was lone and its
    // LF belongs in front of this piece.
    const bool lfAfterPending = m_at.pendingCr && piece.front() != u'\n';
    qsizetype added = lfAfterPending ? 1 : 0;
    // A CR in the last place is not counted, since its LF may still come; it becomes pendingCr
    // instead.
    for (qsizetype cr = piece.indexOf(u'\r'); cr >= 0 && cr + 1 < decoded;
         cr = piece.indexOf(u'\r', cr + 1))
        added += piece[cr + 1] != u'\n';
    m_at.pendingCr = piece.back() == u'\r';
    if (added > 0) {
        // Lone CRs are rare: each grows into a CR LF where it stands.
        makeRoom(end + added);
        char16_t *const data = reinterpret_cast<char16_t *>(m_text.data());
        char16_t after = 0;
        qsizetype to = end + added;
        // Works from the end backwards, so that no character is overwritten before it is moved.
        // For "a\rb", b moves up one place, then LF and CR are stored, then a, giving "a\r\nb".
        for (qsizetype i = end - 1; i >= start; --i) {
            const char16_t c = data[i];
            if (c == u'\r' && i != end - 1 && after != u'\n')
                data[--to] = u'\n';
            data[--to] = c;
            after = c;
        }
        if (lfAfterPending)
            data[--to] = u'\n';
    }
    m_at.written = end + added;
}

void PieceReader::makeRoom(qsizetype characters)
{
    if (m_text.size() >= characters)
        return;
    // Exactly sized the first time; more is needed only for lone CRs, or for
    // a file that grew while it was read.
    if (m_text.isEmpty())
        m_text = QString(characters, Qt::Uninitialized);
    else
        m_text.resize(std::max(characters, m_text.size() + m_text.size() / 2));
}

bool PieceReader::theOtherMayFit(QByteArrayView kept)
{
    const QByteArrayView unchecked = kept.sliced(m_otherChecked);
    if (*m_other == Encoding::Utf8) {
        const utf8::Scan scan = utf8::scan(unchecked);
        if (!scan.bad.found()) {
            m_otherChecked = kept.size();
            return true;
        }
        // A character merely cut off at the end is no proof against UTF-8. The checked count stops
        // in front of it, so it is looked at again with the bytes that follow.
        if (utf8::cutOff(unchecked, scan.bad)) {
            m_otherChecked += scan.bad.offset;
            return true;
        }
        return false;
    }
    // UTF-8 Japanese fails as code page 932 within a few characters; beyond
    // this, looking costs more than keeping the bytes.
    constexpr qsizetype lookAhead = 64 * 1024;
    std::array<char16_t, 4096> scratch;
    for (;;) {
        // Past the limit the answer stays true without looking, so the bytes go on being kept and
        // the current encoding may still fall back.
        const qsizetype left = std::min(kept.size(), lookAhead) - m_otherChecked;
        if (left <= 0)
            return true;
        const QByteArrayView part =
            kept.sliced(m_otherChecked, std::min<qsizetype>(left, scratch.size()));
        // The characters are thrown away; just the success of decoding matters. Scratch has one
        // unit for each byte of the part.
        const cp932::DecodedInto into = cp932::decodePieceInto(part, scratch.data(), false);
        if (!into.ok()) {
            // With a declared UTF-8 this is skipped, since then fail() records the UTF-8 fault as
            // the first. For a guess, m_firstFailed must be set here: m_other is about to be
            // dropped, and finish() reads m_firstFailed after a failure.
            if (m_guessed) {
                // The code page 932 failure is the one to report, as bytes
                // that are not UTF-8 are tried in code page 932.
                const qsizetype at = m_otherChecked + into.errorOffset;
                m_firstFailed = Encoding::Cp932;
                m_bad = {m_keptFrom.offset + at, 2};
                m_badSequence = kept.sliced(at, 2).toByteArray();
            }
            return false;
        }
        if (into.taken == 0)
            return true; // a lead byte waits for its trail byte
        m_otherChecked += into.taken;
    }
}

Opened PieceReader::finish()
{
    // Covers a file without pieces and a short head still waiting: an empty last piece forces the
    // decision.
    if (!m_decided)
        add({}, true);
    Opened opened;
    // The offset readAs() reports counts the mark, and m_kept holds the whole file, so it can be
    // used directly to cut out the bad bytes.
    if (isUtf16(m_encoding)) {
        opened = readAs(m_kept, m_encoding);
        if (!opened.ok())
            m_badSequence = m_kept.sliced(opened.bad.offset, opened.bad.length);
        return opened;
    }
    if (m_failed) {
        opened.encoding = *m_firstFailed;
        opened.bad = m_bad;
        return opened;
    }
    m_badSequence.clear(); // of an encoding that did not fit
    // Pure ASCII reads the same either way, so an undeclared file without multi-byte characters is
    // given code page 932, in which it will be saved. A declared encoding is kept.
    opened.encoding = m_guessed && !m_multiByte ? Encoding::Cp932 : m_encoding;
    qsizetype length = m_at.written;
    const QStringView text(m_text);
    // A CR still pending at the end is a terminator by itself and never got its LF, so one
    // character goes; a full CR LF takes two. A file of one CR has written 3, and the leading CR
    // LF remains.
    if (m_at.pendingCr)
        --length; // a closing line end makes no further line
    else if (length > 2 && text.first(length).endsWith(u"\r\n"))
        length -= 2;
    if (m_at.written == 2) {
        m_text.clear(); // an empty file
    } else {
        m_text.resize(length);
        m_text.squeeze();
    }
    opened.text = std::move(m_text);
    return opened;
}

// The offset counts from zero, and the bytes appear as spaced upper-case hex, such as "81 FF".
QString badBytesReason(const Opened &read, QByteArrayView sequence)
{
    return QStringLiteral("オフセット %1 のバイト %2 は %3 の文字ではありません。")
        .arg(read.bad.offset)
        .arg(QString::fromLatin1(sequence.toByteArray().toHex(' ').toUpper()),
             encodingName(read.encoding));
}

Written write(QStringView text, Encoding encoding)
{
    if (isUtf16(encoding))
        return writeUtf16(text, encoding);
    if (encoding != Encoding::Cp932)
        return writeUtf8(text, encoding);
    cp932::Encoded encoded = cp932::encode(text);
    encoded.bytes.append("\r\n", 2);
    return {std::move(encoded.bytes), encoded.unencodable};
}

Written write(const TextTree &text, Encoding encoding)
{
    Written written;
    QByteArray &bytes = written.bytes;
    const QByteArrayView mark = fileencoding::markOf(encoding);
    // Two bytes a character is the most code page 932 and UTF-16 need for
    // all but numeric references, and a fair guess for UTF-8.
    bytes.reserve(mark.size() + 2 * text.length() + 4);
    bytes.append(mark);
    QStringEncoder encoder(qtEncodingOf(encoding), QStringEncoder::Flag::Stateless);
    forEachWholePiece(text, [&](QStringView piece) {
        if (encoding == Encoding::Cp932) {
            const cp932::Encoded encoded = cp932::encode(piece);
            bytes.append(encoded.bytes);
            written.unencodable += encoded.unencodable;
        } else if (!isUtf16(encoding)) {
            const qsizetype start = bytes.size();
            const utf8::Encoded encoded =
                utf8::encodeInto(piece, roomAtEnd(bytes, 3 * piece.size() + 3));
            // Cuts the room back to what was encoded, so the next piece follows without a gap.
            bytes.resize(start + encoded.length);
            written.unencodable += encoded.loneSurrogates;
        } else {
            // Declared outside the condition because `piece` may point into it until the encoding
            // below is done.
            QString replaced;
            if (const qsizetype lone = loneSurrogates(piece); lone > 0) {
                written.unencodable += lone;
                replaced = withLoneSurrogatesReplaced(piece);
                piece = replaced;
            }
            const qsizetype start = bytes.size();
            char *const into = roomAtEnd(bytes, encoder.requiredSpace(piece.size()));
            bytes.resize(start + (encoder.appendToBuffer(into, piece) - into));
        }
    });
    // Appended once after all the pieces, in the byte order of the encoding; the lengths are
    // explicit because of the zero bytes.
    if (encoding == Encoding::Utf16LittleEndian)
        bytes.append("\r\0\n\0", 4);
    else if (encoding == Encoding::Utf16BigEndian)
        bytes.append("\0\r\0\n", 4);
    else
        bytes.append("\r\n", 2);
    return written;
}

} // namespace documentformat
