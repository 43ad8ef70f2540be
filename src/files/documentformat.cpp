#include "files/documentformat.h"

namespace documentformat
{

namespace
{

bool hasLoneCr(QStringView text)
{
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 == text.size() || text[cr + 1] != u'\n')
            return true;
    }
    return false;
}

} // namespace

QString textFromFile(QStringView content)
{
    if (content.isEmpty())
        return {};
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

cp932::Decoded read(QByteArrayView bytes)
{
    // Decoded straight after the leading CR LF. Only a file with lone CRs,
    // which grow, needs its text built again.
    cp932::Decoded read;
    read.text = QString(bytes.size() + 2, Qt::Uninitialized);
    char16_t *const data = reinterpret_cast<char16_t *>(read.text.data());
    data[0] = u'\r';
    data[1] = u'\n';
    const cp932::DecodedInto into = cp932::decodeInto(bytes, data + 2);
    read.errorOffset = into.errorOffset;
    if (!into.ok() || into.length == 0) {
        read.text.clear();
        return read;
    }
    read.text.resize(2 + into.length);
    if (hasLoneCr(QStringView(read.text).sliced(2)))
        read.text = textFromFile(QStringView(read.text).sliced(2));
    else if (read.text.endsWith(u"\r\n"))
        read.text.chop(2);
    return read;
}

cp932::Encoded write(QStringView text)
{
    cp932::Encoded encoded = cp932::encode(text);
    encoded.bytes.append("\r\n", 2);
    return encoded;
}

} // namespace documentformat
