// The recovery copy's reader: any bytes, a damaged or hostile copy included,
// are read whole or refused, and what is read is what writing it again gives.
#include "files/recoverystore.h"
#include "fuzzcheck.h"

#include <QByteArray>

namespace
{

bool sameCopy(const RecoveryStore::Copy &a, const RecoveryStore::Copy &b)
{
    return a.text == b.text && a.documentPath == b.documentPath && a.encoding == b.encoding;
}

void checkBytes(const QByteArray &bytes)
{
    const std::optional<RecoveryStore::Copy> copy = RecoveryStore::parse(bytes);
    if (!copy)
        return;
    const std::optional<RecoveryStore::Copy> again =
        RecoveryStore::parse(RecoveryStore::bytesOf(*copy));
    FUZZ_REQUIRE(again && sameCopy(*again, *copy));
}

// Any text and path, lone surrogates and a NUL included, come back exactly.
void checkText(const QString &text)
{
    const qsizetype split = text.size() / 4;
    const RecoveryStore::Copy copy{text.mid(split), text.left(split),
                                   fileencoding::Encoding(text.size() % 5)};
    const std::optional<RecoveryStore::Copy> read =
        RecoveryStore::parse(RecoveryStore::bytesOf(copy));
    FUZZ_REQUIRE(read && read->text == copy.text && read->documentPath == copy.documentPath &&
                 read->encoding == copy.encoding);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkBytes(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkText(utf16FromBytes(data, size));
    return 0;
}
