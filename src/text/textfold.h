#pragma once

#include <QString>

#include <vector>

// Folds text so that a search ignores case, width or both: full-width ASCII
// becomes ASCII, half-width katakana full-width, and a half-width kana with
// its sound mark (two units) the one voiced kana. Only that pair changes the
// length, so a folded run maps back to the text through the places where a
// pair became one unit.
class TextFold
{
public:
    TextFold(bool foldCase, bool foldWidth);

    bool folds() const { return m_foldCase || m_foldWidth; }
    char16_t unit(char16_t c) const { return m_table[c]; }

    // Appends the folded units of `from` to `into`, and to `pairs` the index
    // in `into` of every unit made of two. `previous` is the unit before
    // `from` in the text (0 at its start); it is updated for the next call.
    void append(QStringView from, char16_t &previous, std::vector<char16_t> &into,
                std::vector<qsizetype> &pairs) const;
    // The same into room for every unit of `from` at `into`, in a run that
    // starts at `begin`; returns where the folded units end.
    char16_t *fold(QStringView from, char16_t &previous, char16_t *into, const char16_t *begin,
                   std::vector<qsizetype> &pairs) const;
    QString folded(QStringView text) const;

    // Every unit that folds to `folded`, alone or as the kana before a sound mark.
    std::vector<char16_t> unfolded(char16_t folded) const;

    // The sound mark at `second` joins `first`: a search must not start between them.
    bool joins(char16_t first, char16_t second) const;

private:
    bool m_foldCase;
    bool m_foldWidth;
    std::vector<char16_t> m_table;
};
