#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

// A version of the text: a balanced tree of leaves that are never changed
// once made, each a run of UTF-16 units with its length and its number of line
// breaks, so that positions and lines are found in O(log n). A copy shares
// every node and costs O(1); an edit makes a new version of O(log n) new
// nodes and leaves this one as it was, so any thread may read a version while
// another edits. A CR LF never lies across two leaves.
class TextTree
{
public:
    // Four KiB, from bench_leafsize: shorter leaves type and look up lines a
    // little faster but cost twice the memory for each halving (8.5 MiB over
    // a 100 MB file here, 17 at 1024), longer ones slow both.
    static constexpr qsizetype defaultLeafUnits = 2048;

    explicit TextTree(qsizetype leafUnits = defaultLeafUnits);
    // Shares the string's units: nothing is copied.
    explicit TextTree(const QString &text, qsizetype leafUnits = defaultLeafUnits);

    qsizetype length() const { return m_length; }
    qsizetype lineCount() const { return m_breaks + 1; }
    QChar at(qsizetype position) const;
    QString mid(qsizetype position, qsizetype length) const;
    QString text() const;
    qsizetype lineStart(qsizetype line) const;
    // The last line starting at or before `position`.
    qsizetype lineOf(qsizetype position) const;
    // Positions with each CR LF folded into one character, as a text with
    // LF line ends counts them: the pairs wholly before `position`, and the
    // position (never inside a pair) that stands `folded` characters in.
    qsizetype crLfsBefore(qsizetype position) const;
    qsizetype positionOfFolded(qsizetype folded) const;
    // A leaf's units and where its lines end, for a caller that asks about
    // many places near each other to look up without the tree. Valid while
    // the version that gave it is kept.
    struct LeafLines {
        const char16_t *units = nullptr; // the leaf's; none yet
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype linesBefore = 0;   // line breaks before the leaf
        std::vector<qsizetype> ends; // after each break, from the leaf's start
    };
    // The leaf holding the unit at `position` (the last one at the end), or
    // the one where `line` starts after a break; `into` is empty for an
    // empty text. Allocates nothing when `ends` has room for a leaf's breaks.
    void leafLinesAt(qsizetype position, LeafLines &into) const;
    void leafLinesOfLine(qsizetype line, LeafLines &into) const;
    qsizetype leafUnits() const { return m_leafUnits; }

    // The units of [position, position + length) a leaf's run at a time, in order.
    void chunks(qsizetype position, qsizetype length,
                const std::function<void(QStringView)> &take) const;
    bool equals(QStringView text) const;
    // At once when both share their root.
    bool equals(const TextTree &other) const;

    // The leaves an edit left as they were: those over [0, before) and those
    // from `after` on in the text before it.
    struct Kept {
        qsizetype before = 0;
        qsizetype after = 0;
    };
    // The text with [position, position + length) replaced. Throws
    // std::bad_alloc with nothing made and this version unchanged.
    TextTree replaced(qsizetype position, qsizetype length, const QString &text,
                      Kept *kept = nullptr) const;

    // Whether the tree keeps its shape: every branch's sides within one level
    // of each other, no leaf longer than its limit or, unless alone, shorter
    // than half of it, no CR LF across leaves, and every count right.
    bool keepsShape() const;
    int height() const;

    struct Node; // opaque outside texttree.cpp

private:
    using NodePtr = std::shared_ptr<const Node>;
    struct Segment;
    class Run;

    TextTree(NodePtr root, qsizetype leafUnits);

    NodePtr build(const Run &run) const;
    static void fill(const Node *leaf, qsizetype start, qsizetype linesBefore, LeafLines &into);

    NodePtr m_root;
    qsizetype m_leafUnits;
    // The root's, kept here to be read without a call.
    qsizetype m_length = 0;
    qsizetype m_breaks = 0;
};
