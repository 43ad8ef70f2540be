#pragma once

#include <QStringView>

#include <array>
#include <utility>
#include <vector>

// Finding UTF-16 units in runs of them as fast as memmem goes over bytes.

// How often a unit turns up in HTML text, roughly, from 2 (rare) to 10.
int commonness(char16_t c);

// The two places of the needle whose units are rarest, the first before the second.
std::pair<qsizetype, qsizetype> rarestPair(QStringView needle);

// Where `needle` next occurs in `hay` from `from`, or -1. `pair` is
// rarestPair(needle) for a needle of two units or more: the whole is compared
// only where both of those units stand.
qsizetype indexIn(QStringView hay, QStringView needle, std::pair<qsizetype, qsizetype> pair,
                  qsizetype from);

// Appends the places in `chunk` (at `base` in the text) that hold one of the units.
void findUnits(QStringView chunk, qsizetype base, const std::array<char16_t, 4> &wanted,
               std::vector<qsizetype> &into);
