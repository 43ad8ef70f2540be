/*
 * Turns the dialog's two texts into a checked order, stopping at the first failed test, so what
 * was recorded in the fields before it stays.
 */
#include "dialogs/tableorder.h"

#include "dialogs/numberreading.h"

#include <limits>

namespace
{
constexpr double maximumRows = 30;
}

TableOrder readTableOrder(const QString &rowsText, const QString &columnsText, Form1Fields &fields)
{
    if (rowsText.isEmpty() || columnsText.isEmpty())
        return {TableOrder::EmptyField};

    fields.GYOU = rowsText;

    const std::optional<double> columns = readNumber(columnsText);
    if (!columns)
        return {TableOrder::InvalidNumber};
    const double wholeColumns = roundHalfEven(*columns);
    // Tested after rounding and before the cast, which would be undefined out of range: 32767.5
    // rounds to the even 32768 and is refused.
    if (wholeColumns < std::numeric_limits<qint16>::min() ||
        wholeColumns > std::numeric_limits<qint16>::max())
        return {TableOrder::InvalidNumber};
    fields.RETSU = static_cast<qint16>(wholeColumns);

    const std::optional<double> rows = readNumber(fields.GYOU);
    // The limit applies to the unrounded value, so 30.4 is refused although it would round to 30.
    if (!rows || *rows < 0 || fields.RETSU < 0 || *rows > maximumRows)
        return {TableOrder::InvalidNumber};

    return {TableOrder::Insert, static_cast<int>(roundHalfEven(*rows)), fields.RETSU};
}
