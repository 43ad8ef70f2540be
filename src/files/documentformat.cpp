#include "files/documentformat.h"

namespace documentformat
{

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
    cp932::Decoded decoded = cp932::decode(bytes);
    if (decoded.ok())
        decoded.text = textFromFile(decoded.text);
    return decoded;
}

cp932::Encoded write(QStringView text)
{
    cp932::Encoded encoded = cp932::encode(text);
    encoded.bytes.append("\r\n", 2);
    return encoded;
}

} // namespace documentformat
