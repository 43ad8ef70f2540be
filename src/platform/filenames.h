#pragma once

#include <QByteArray>
#include <QString>

// A Linux file name is bytes, not always UTF-8. Names are kept as QString
// all the same: each byte that is not part of UTF-8 becomes the lone
// surrogate U+DC80 + byte, and goes back to that byte, so that every name
// the system gives can be opened and written again under the same name.
namespace filenames
{

QString fromNative(const QByteArray &name);
QByteArray toNative(const QString &name);

} // namespace filenames
