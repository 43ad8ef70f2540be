#pragma once

#include <QStringView>
#include <optional>

// A decimal number as the table dialog's fields take it: blanks, an optional
// sign, digits, optionally a point and more digits, blanks. Full-width digits,
// signs, point and the ideographic space count as their ASCII forms, since the
// fields are often typed with an input method on. Nothing else is a number:
// no exponent, no prefix, no grouping, no empty or blank text.
// A value beyond the range of double comes back as an infinity of its sign.
std::optional<double> readNumber(QStringView text);

// Nearest whole number; an exact half goes to the even neighbour.
double roundHalfEven(double value);
