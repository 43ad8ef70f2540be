#pragma once

#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The document file: text with CR LF line ends, in code page 932 unless the
// file came in UTF-8 or UTF-16; a byte-order mark is kept but is no text.
namespace documentformat
{

using fileencoding::Encoding;

// The editor's text made from a file's characters: each line appended after
// a CR LF, so the text begins with one and an empty file gives an empty text.
// A line ends at CR LF or a lone CR; a lone LF belongs to its line; a
// terminator at the very end makes no further line.
QString textFromFile(QStringView content);

struct Opened {
    QString text; // empty when reading failed
    // What the text was read in; after a failure, the encoding tried first.
    Encoding encoding = Encoding::Cp932;
    fileencoding::BadBytes bad; // at their offset in the file, mark included
    bool ok() const { return !bad.found(); }
};

// A file's bytes to the editor's text, in the encoding decided from them.
// Bytes that are not UTF-8 are tried as code page 932 and the other way
// round, since a declaration can be wrong.
Opened read(QByteArrayView bytes);

// read() for bytes that come piece by piece, cut anywhere, so that a file
// need not be held whole beside its text. Bytes are kept only while a wrong
// guess may still send them to the other encoding, and UTF-16 files whole.
class PieceReader
{
public:
    // The file's size, for the room of the text; more bytes are taken too.
    explicit PieceReader(qsizetype expectedSize = 0);

    void add(QByteArrayView piece, bool last);
    // After the last piece.
    Opened finish();
    // The bytes at finish().bad, for badBytesReason().
    QByteArrayView badSequence() const { return m_badSequence; }

private:
    struct Position {
        qsizetype offset = 0;   // of the next byte in the file
        qsizetype written = 2;  // characters of the text, its leading CR LF included
        bool pendingCr = false; // the last of them is a CR whose LF may follow
    };

    void decide(QByteArrayView head);
    void take(QByteArrayView bytes, bool last);
    void fail(QByteArrayView bytes, const fileencoding::BadBytes &bad, bool last);
    void settleLines(qsizetype decoded);
    void makeRoom(qsizetype characters);
    // Whether the kept bytes may still be read in the other encoding.
    bool theOtherMayFit(QByteArrayView kept);

    qsizetype m_expectedSize;
    bool m_decided = false;
    bool m_guessed = false; // no mark or declaration: UTF-8 if it reads as UTF-8 beyond ASCII
    bool m_multiByte = false;
    bool m_failed = false;
    Encoding m_encoding = Encoding::Cp932;
    std::optional<Encoding> m_other; // still to try if these bytes do not fit
    std::optional<Encoding> m_firstFailed;
    fileencoding::BadBytes m_bad;
    QByteArray m_badSequence;
    QByteArray m_head;  // until a mark or declaration can be looked for
    QByteArray m_carry; // a character cut off at the end of the last piece
    QByteArray m_kept;  // from m_keptFrom on, or the whole of a UTF-16 file
    bool m_keeping = false;
    Position m_keptFrom;
    qsizetype m_otherChecked = 0; // bytes of m_kept found to fit the other encoding
    Position m_at;
    QString m_text;
};

// Where and why bytes could not be read, for the user; `sequence` is the bytes
// at read.bad.
QString badBytesReason(const Opened &read, QByteArrayView sequence);

// The same in the given encoding only. Its mark, where the bytes begin with
// it, is not part of the text.
Opened readAs(QByteArrayView bytes, Encoding encoding);

struct Written {
    QByteArray bytes;
    // Characters without a form: in code page 932 written as numeric
    // references, in UTF-8 and UTF-16 lone surrogates written as U+FFFD.
    qsizetype unencodable = 0;
};

// The bytes of a file holding the editor's text: the encoding's mark, the
// text, then CR LF.
Written write(QStringView text, Encoding encoding = Encoding::Cp932);
// The same from a version of the text, encoded a leaf at a time.
Written write(const TextTree &text, Encoding encoding);

} // namespace documentformat
