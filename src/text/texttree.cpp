/*
 * Keeps a text as a balanced tree that edits do not change: leaves point into shared strings, and
 * branches hold the sums of lengths, line breaks and CR LF pairs. Lookups walk down from the root,
 * subtracting what they pass on the left. An edit gathers the leaves it touches and the new text
 * into a run, cuts that into new leaves and joins them between the two parts split from the old
 * tree, whose other nodes are shared. The sums are right only because no CR LF is cut between two
 * leaves, so both building and editing move their seams to keep pairs whole.
 */
#include "text/texttree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

// A LF ends a line, and so does a CR that no LF follows; inside a leaf, a CR
// at its end has none after it.
qsizetype breaksIn(const char16_t *units, qsizetype length)
{
    qsizetype breaks = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time: most hold no CR. Each LF counts one in its
    // lane, in 16 bits, so the counts are summed every 65535 rounds.
    const __m128i lfs = _mm_set1_epi16(short(lf));
    const __m128i crs = _mm_set1_epi16(short(cr));
    while (i + 8 <= length) {
        // Ends the inner loop before a lane could pass 65535, the most its 16 bits hold.
        const qsizetype end = std::min(length, i + 8 * qsizetype(65535));
        __m128i lfCounts = _mm_setzero_si128();
        for (; i + 8 <= end; i += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            // An equal lane compares to -1, so subtracting adds one.
            lfCounts = _mm_sub_epi16(lfCounts, _mm_cmpeq_epi16(eight, lfs));
            // A unit has two bits in the mask.
            for (unsigned crMask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, crs)));
                 crMask != 0; crMask &= crMask - 1, crMask &= crMask - 1) {
                // A CR in lane 3 sets bits 6 and 7: 6 / 2 + 1 makes the next unit i + 4. It may
                // lie beyond these eight, so it is read from `units` and checked against the whole
                // length.
                const qsizetype next = i + std::countr_zero(crMask) / 2 + 1;
                if (next == length || units[next] != lf)
                    ++breaks;
            }
        }
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), lfCounts);
        for (const quint16 lane : lanes)
            breaks += lane;
    }
#endif
    // The last units, fewer than eight, or the whole leaf without SSE2.
    for (; i < length; ++i) {
        const char16_t c = units[i];
        // Nearly all text is above CR, so one comparison settles most units.
        if (c > cr)
            continue;
        if (c == lf || (c == cr && (i + 1 == length || units[i + 1] != lf)))
            ++breaks;
    }
    return breaks;
}

// A pair counts only if both units are in the range, so a prefix that ends after the CR does not
// have it.
qsizetype crLfsIn(const char16_t *units, qsizetype length)
{
    qsizetype pairs = 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (units[i] == lf && units[i - 1] == cr)
            ++pairs;
    }
    return pairs;
}

// Where the `nth` break (from 1) of a leaf ends.
qsizetype afterBreak(const char16_t *units, qsizetype length, qsizetype nth)
{
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = units[i];
        if (c > cr)
            continue;
        // `nth` goes down only at a break, as the test before it decides whether it is reached.
        // With fewer breaks than asked for, the leaf's length is returned.
        if ((c == lf || (c == cr && (i + 1 == length || units[i + 1] != lf))) && --nth == 0)
            return i + 1;
    }
    return length;
}
} // namespace

// Shared between trees and held as const, so a node must not change once it is in one; an edit
// makes new nodes instead.
struct TextTree::Node {
    NodePtr left; // a branch has both sides, a leaf neither
    NodePtr right;
    QString owner; // a leaf's units lie in it
    // May point into the middle of `owner`, as several leaves can share one string.
    const char16_t *units = nullptr;
    qsizetype length = 0;
    // For a branch this and the next are the sums of both sides.
    qsizetype breaks = 0;
    qsizetype crLfs = 0;
    // 0 for a leaf.
    int height = 0;

    bool isLeaf() const { return !left; }
};

namespace
{
using Node = TextTree::Node;
using NodePtr = std::shared_ptr<const Node>;

// -1 for no tree, so that a leaf counts as one higher than nothing.
int heightOf(const NodePtr &node)
{
    return node ? node->height : -1;
}

// `units` must lie in the data of `owner`: the leaf's copy of the string shares that data and
// keeps it alive. The counts are taken once here, and branches only add them up.
NodePtr leaf(const QString &owner, const char16_t *units, qsizetype length)
{
    auto node = std::make_shared<Node>();
    node->owner = owner;
    node->units = units;
    node->length = length;
    node->breaks = breaksIn(units, length);
    node->crLfs = crLfsIn(units, length);
    return node;
}

// Both sides must be there, and no CR LF may lie across them, or its CR would count as a line of
// its own. The sums are read before the moves empty the pointers.
NodePtr branch(NodePtr left, NodePtr right)
{
    auto node = std::make_shared<Node>();
    node->length = left->length + right->length;
    node->breaks = left->breaks + right->breaks;
    node->crLfs = left->crLfs + right->crLfs;
    node->height = 1 + std::max(left->height, right->height);
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

// A branch over two trees whose heights differ by two at most, rotated back
// into shape.
NodePtr balanced(const NodePtr &left, const NodePtr &right)
{
    if (heightOf(left) > heightOf(right) + 1) {
        // One rotation does when the outer side is as high as the inner. When the inner is higher,
        // it is a branch and is split between the two new ones; a single rotation would only move
        // the excess height across.
        if (heightOf(left->left) >= heightOf(left->right))
            return branch(left->left, branch(left->right, right));
        return branch(branch(left->left, left->right->left), branch(left->right->right, right));
    }
    if (heightOf(right) > heightOf(left) + 1) {
        if (heightOf(right->right) >= heightOf(right->left))
            return branch(branch(left, right->left), right->right);
        return branch(branch(left, right->left->left), branch(right->left->right, right->right));
    }
    return branch(left, right);
}

// As AVL trees join: down the taller side to the other's height.
NodePtr concat(const NodePtr &left, const NodePtr &right)
{
    if (!left)
        return right;
    if (!right)
        return left;
    if (left->height > right->height + 1)
        return balanced(left->left, concat(left->right, right));
    if (right->height > left->height + 1)
        return balanced(concat(left, right->left), right->right);
    return branch(left, right);
}

// Cut at a leaf boundary.
std::pair<NodePtr, NodePtr> split(const NodePtr &node, qsizetype position)
{
    if (!node)
        return {};
    if (position <= 0)
        return {nullptr, node};
    if (position >= node->length)
        return {node, nullptr};
    const qsizetype leftLength = node->left->length;
    if (position == leftLength)
        return {node->left, node->right};
    if (position < leftLength) {
        auto [before, after] = split(node->left, position);
        return {std::move(before), concat(after, node->right)};
    }
    auto [before, after] = split(node->right, position - leftLength);
    return {concat(node->left, before), std::move(after)};
}

// Borrows the node, so it is good only while the tree is alive.
struct LeafAt {
    const Node *node;
    qsizetype start;
};

// The leaf holding the unit at `position`.
LeafAt leafAt(const Node *node, qsizetype position)
{
    qsizetype start = 0;
    while (!node->isLeaf()) {
        if (position < node->left->length) {
            node = node->left.get();
        } else {
            start += node->left->length;
            position -= node->left->length;
            node = node->right.get();
        }
    }
    return {node, start};
}

// Calls `take` from left to right for the parts of leaves in [from, to). Subtrees outside it are
// passed over whole, so the views are not empty.
void visit(const Node *node, qsizetype base, qsizetype from, qsizetype to,
           const std::function<void(QStringView)> &take)
{
    if (to <= base || from >= base + node->length)
        return;
    if (node->isLeaf()) {
        const qsizetype start = std::max(from, base) - base;
        const qsizetype end = std::min(to, base + node->length) - base;
        take(QStringView(node->units + start, end - start));
        return;
    }
    visit(node->left.get(), base, from, to, take);
    visit(node->right.get(), base + node->left->length, from, to, take);
}

// Halves differ by one leaf at most, which keeps the heights within one. The range must hold at
// least one leaf.
NodePtr balancedOf(const std::vector<NodePtr> &leaves, std::size_t first, std::size_t last)
{
    if (last - first == 1)
        return leaves[first];
    const std::size_t middle = first + (last - first) / 2;
    return branch(balancedOf(leaves, first, middle), balancedOf(leaves, middle, last));
}

// constData(), not utf16(), which copies a string it does not own.
const char16_t *unitsOf(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.constData());
}

// A string that keeps its units alive for as long as a leaf shares them: a
// literal's or raw data's are copied.
QString owned(const QString &text)
{
    if (text.data_ptr().isMutable() || text.isEmpty())
        return text;
    return QString(text.constData(), text.size());
}
} // namespace

// A part of a string the new leaves are made from.
struct TextTree::Segment {
    QString owner;
    const char16_t *units;
    qsizetype length;
};

// The units an edit's new leaves hold, as parts of the old leaves and of the
// inserted text.
class TextTree::Run
{
public:
    void append(Segment segment)
    {
        // Empty parts are dropped, so build() can step through the segments without meeting one of
        // no length.
        if (segment.length > 0) {
            m_length += segment.length;
            m_segments.push_back(std::move(segment));
        }
    }
    void prepend(Segment segment)
    {
        if (segment.length > 0) {
            m_length += segment.length;
            m_segments.insert(m_segments.begin(), std::move(segment));
        }
    }
    qsizetype length() const { return m_length; }
    // Walks the segments, which suits the few units looked at around cuts and seams. Past the end
    // it gives 0, which is neither CR nor LF.
    char16_t at(qsizetype index) const
    {
        for (const Segment &segment : m_segments) {
            if (index < segment.length)
                return segment.units[index];
            index -= segment.length;
        }
        return 0;
    }
    const std::vector<Segment> &segments() const { return m_segments; }

private:
    std::vector<Segment> m_segments;
    qsizetype m_length = 0;
};

TextTree::TextTree(qsizetype leafUnits) : m_leafUnits(leafUnits) {}

TextTree::TextTree(const QString &given, qsizetype leafUnits) : m_leafUnits(leafUnits)
{
    const QString text = owned(given);
    // An empty string leaves the run empty and the tree without a root, which the other methods
    // check for.
    Run run;
    run.append({text, unitsOf(text), text.size()});
    m_root = build(run);
    m_length = m_root ? m_root->length : 0;
    m_breaks = m_root ? m_root->breaks : 0;
}

TextTree::TextTree(NodePtr root, qsizetype leafUnits)
    : m_root(std::move(root)), m_leafUnits(leafUnits), m_length(m_root ? m_root->length : 0),
      m_breaks(m_root ? m_root->breaks : 0)
{
}

// Needs a text that is not empty and a position below its length; nothing is clamped here.
QChar TextTree::at(qsizetype position) const
{
    const LeafAt found = leafAt(m_root.get(), position);
    return QChar(found.node->units[position - found.start]);
}

QString TextTree::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, this->length());
    // Against the position already clamped, so that their sum stays within the text.
    length = std::clamp<qsizetype>(length, 0, this->length() - position);
    if (length == 0)
        return {};
    const Node &root = *m_root;
    // A text in a single leaf that covers its whole string is returned shared, without a copy.
    if (root.isLeaf() && length == root.owner.size() && root.units == unitsOf(root.owner))
        return root.owner;
    QString out(length, Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    chunks(position, length, [&to](QStringView chunk) {
        std::memcpy(to, chunk.data(), std::size_t(chunk.size()) * sizeof(char16_t));
        to += chunk.size();
    });
    return out;
}

QString TextTree::text() const
{
    return mid(0, length());
}

// Line n starts after the nth break. The walk compares with <=: if the left side has 3 breaks, the
// third is in it, and the fourth is the first of the right side. A line past the last gives the
// text's length.
qsizetype TextTree::lineStart(qsizetype line) const
{
    if (line <= 0 || !m_root)
        return 0;
    if (line > m_root->breaks)
        return length();
    const Node *node = m_root.get();
    qsizetype start = 0;
    while (!node->isLeaf()) {
        if (line <= node->left->breaks) {
            node = node->left.get();
        } else {
            line -= node->left->breaks;
            start += node->left->length;
            node = node->right.get();
        }
    }
    return start + afterBreak(node->units, node->length, line);
}

// Adds up the breaks on the left and then counts within one leaf up to `position`.
qsizetype TextTree::lineOf(qsizetype position) const
{
    if (!m_root)
        return 0;
    position = std::clamp<qsizetype>(position, 0, m_root->length);
    const Node *node = m_root.get();
    qsizetype line = 0;
    while (!node->isLeaf()) {
        if (position < node->left->length) {
            node = node->left.get();
        } else {
            line += node->left->breaks;
            position -= node->left->length;
            node = node->right.get();
        }
    }
    // A CR whose LF stands at `position` ends no line before it.
    const qsizetype counted = breaksIn(node->units, position);
    // In "a\r\nb" at 2 the count sees "a\r" and takes the CR for a break; the LF at 2 shows it is
    // none, so the line is 0. Looking inside the leaf is enough, as a pair is not split between
    // two.
    const bool crBeforeLf = position > 0 && position < node->length &&
                            node->units[position - 1] == cr && node->units[position] == lf;
    return line + counted - (crBeforeLf ? 1 : 0);
}

// Between CR and LF the pair is not counted yet: in "a\r\n" it is 0 at 2 and 1 at 3.
qsizetype TextTree::crLfsBefore(qsizetype position) const
{
    if (!m_root)
        return 0;
    position = std::clamp<qsizetype>(position, 0, m_root->length);
    const Node *node = m_root.get();
    qsizetype pairs = 0;
    while (!node->isLeaf()) {
        if (position < node->left->length) {
            node = node->left.get();
        } else {
            pairs += node->left->crLfs;
            position -= node->left->length;
            node = node->right.get();
        }
    }
    return pairs + crLfsIn(node->units, position);
}

// Turns a position that counts a CR LF as one unit into one in the text: in "a\r\nb" folded 2 is
// 3. A branch's folded length is its length less its pairs.
qsizetype TextTree::positionOfFolded(qsizetype folded) const
{
    if (!m_root || folded <= 0)
        return 0;
    const Node *node = m_root.get();
    // At or past the folded end; below it, the leaf reached has enough units for the steps at the
    // bottom.
    if (folded >= node->length - node->crLfs)
        return node->length;
    qsizetype position = 0;
    while (!node->isLeaf()) {
        const qsizetype left = node->left->length - node->left->crLfs;
        if (folded < left) {
            node = node->left.get();
        } else {
            folded -= left;
            position += node->left->length;
            node = node->right.get();
        }
    }
    qsizetype i = 0;
    for (; folded > 0; --folded)
        i += i + 1 < node->length && node->units[i] == cr && node->units[i + 1] == lf ? 2 : 1;
    return position + i;
}

// Lists where the leaf's lines end, counted from the leaf's own start. `into` is filled again from
// call to call, and its units are borrowed from the leaf.
void TextTree::fill(const Node *leaf, qsizetype start, qsizetype linesBefore, LeafLines &into)
{
    into.units = leaf->units;
    into.start = start;
    into.length = leaf->length;
    into.linesBefore = linesBefore;
    into.ends.clear();
    const char16_t *units = leaf->units;
    for (qsizetype i = 0; i < leaf->length; ++i) {
        const char16_t c = units[i];
        if (c <= cr && (c == lf || (c == cr && (i + 1 == leaf->length || units[i + 1] != lf))))
            into.ends.push_back(i + 1);
    }
}

// For an empty text `units` is null and the other fields keep what they had, so callers must look
// at it first.
void TextTree::leafLinesAt(qsizetype position, LeafLines &into) const
{
    into.units = nullptr;
    if (!m_root)
        return;
    // The text's end counts as its last unit, so it gives the last leaf.
    position = std::clamp<qsizetype>(position, 0, m_root->length - 1);
    const Node *node = m_root.get();
    qsizetype start = 0;
    qsizetype lines = 0;
    while (!node->isLeaf()) {
        if (position < node->left->length) {
            node = node->left.get();
        } else {
            lines += node->left->breaks;
            start += node->left->length;
            position -= node->left->length;
            node = node->right.get();
        }
    }
    fill(node, start, lines, into);
}

// Finds the leaf that holds the break before `line`. The line starts inside it or exactly at its
// end, and then its units are in the next leaf.
void TextTree::leafLinesOfLine(qsizetype line, LeafLines &into) const
{
    into.units = nullptr;
    if (!m_root)
        return;
    if (line <= 0 || line > m_root->breaks) {
        // The first line has no break before it, and a line past the last gets the last leaf, as
        // leafLinesAt() clamps the length.
        leafLinesAt(line <= 0 ? 0 : m_root->length, into);
        return;
    }
    const Node *node = m_root.get();
    qsizetype start = 0;
    qsizetype lines = 0;
    while (!node->isLeaf()) {
        if (line <= node->left->breaks) {
            node = node->left.get();
        } else {
            line -= node->left->breaks;
            lines += node->left->breaks;
            start += node->left->length;
            node = node->right.get();
        }
    }
    fill(node, start, lines, into);
}

// The views point into the leaves, so they are good only as long as those live. A range past the
// end is cut off, and the walk cannot be ended early.
void TextTree::chunks(qsizetype position, qsizetype length,
                      const std::function<void(QStringView)> &take) const
{
    if (m_root && length > 0)
        visit(m_root.get(), 0, position, position + length, take);
}

bool TextTree::equals(QStringView text) const
{
    if (text.size() != length())
        return false;
    qsizetype at = 0;
    bool same = true;
    chunks(0, length(), [&](QStringView chunk) {
        // After the first difference the comparison is skipped, though the remaining chunks still
        // come by.
        same = same && chunk == text.sliced(at, chunk.size());
        at += chunk.size();
    });
    return same;
}

bool TextTree::equals(const TextTree &other) const
{
    // Trees that share a root, such as a copy and its source, are equal without reading a unit.
    if (m_root == other.m_root)
        return true;
    if (length() != other.length())
        return false;
    qsizetype at = 0;
    bool same = true;
    chunks(0, length(), [&](QStringView chunk) {
        // Taken now, as the inner walk cuts `chunk` down. The two trees may have their seams in
        // different places, so a chunk is compared with the other's parts piece by piece.
        const qsizetype size = chunk.size();
        other.chunks(at, size, [&](QStringView part) {
            same = same && part == chunk.first(part.size());
            chunk = chunk.sliced(part.size());
        });
        at += size;
    });
    return same;
}

// Cuts the run into leaves and puts a balanced tree over them; null for an empty run.
TextTree::NodePtr TextTree::build(const Run &run) const
{
    const qsizetype total = run.length();
    if (total == 0)
        return nullptr;
    // Leaves of equal length, none over the limit and so none under half of
    // it, unless the run is shorter; a cut between CR and LF moves past the LF.
    const qsizetype count = (total + m_leafUnits - 1) / m_leafUnits;
    std::vector<NodePtr> leaves;
    leaves.reserve(std::size_t(count));
    const std::vector<Segment> &segments = run.segments();
    std::size_t segment = 0;
    qsizetype segmentStart = 0;
    qsizetype start = 0;
    for (qsizetype n = 1; n <= count; ++n) {
        qsizetype end = n == count ? total : total * n / count;
        // With very small leaves, a cut moved past an LF may already have reached this one.
        if (end <= start)
            continue;
        // This can take a leaf one unit over the limit, which shapeOf() allows for.
        if (end < total && run.at(end - 1) == cr && run.at(end) == lf)
            ++end;
        // Goes on to the segment that holds `start`; as starts only rise, it need not go back.
        while (start >= segmentStart + segments[segment].length) {
            segmentStart += segments[segment].length;
            ++segment;
        }
        const Segment &first = segments[segment];
        if (end <= segmentStart + first.length) {
            // Inside one string: shared, not copied.
            leaves.push_back(leaf(first.owner, first.units + (start - segmentStart), end - start));
        } else {
            // The leaf lies over several segments, and its units must be in one piece, so they are
            // copied into a string of its own.
            QString units(end - start, Qt::Uninitialized);
            char16_t *to = reinterpret_cast<char16_t *>(units.data());
            qsizetype at = start;
            std::size_t s = segment;
            qsizetype sStart = segmentStart;
            while (at < end) {
                const Segment &part = segments[s];
                const qsizetype from = at - sStart;
                const qsizetype taken = std::min(part.length - from, end - at);
                std::memcpy(to, part.units + from, std::size_t(taken) * sizeof(char16_t));
                to += taken;
                at += taken;
                sStart += part.length;
                ++s;
            }
            leaves.push_back(leaf(units, unitsOf(units), end - start));
        }
        start = end;
    }
    return balancedOf(leaves, 0, leaves.size());
}

// Makes a new tree and leaves this one as it was. Leaves only partly replaced give their remains
// to the run, which takes the place of whole leaves in [from, to).
TextTree TextTree::replaced(qsizetype position, qsizetype length, const QString &given,
                            Kept *kept) const
{
    const QString text = owned(given);
    const qsizetype total = this->length();
    position = std::clamp<qsizetype>(position, 0, total);
    length = std::clamp<qsizetype>(length, 0, total - position);
    Run run;
    qsizetype from = 0; // the run replaces the leaves over [from, to)
    qsizetype to = 0;
    if (m_root) {
        // An insertion at the very end goes into the last leaf.
        const LeafAt first = leafAt(m_root.get(), std::min(position, total - 1));
        const qsizetype end = position + length;
        // With nothing removed, both remains come from the one leaf: inserting at 3 in a leaf of
        // 10 makes a run of 3, the new text and 7.
        const LeafAt last = length > 0 ? leafAt(m_root.get(), end - 1) : first;
        from = first.start;
        to = last.start + last.node->length;
        run.append({first.node->owner, first.node->units, position - from});
        run.append({text, unitsOf(text), text.size()});
        run.append({last.node->owner, last.node->units + (end - last.start), to - end});
    } else {
        run.append({text, unitsOf(text), text.size()});
    }
    // The leaves beside the run join it while it is short of half a leaf, and
    // where a CR would stand at one side of a seam and its LF at the other.
    for (;;) {
        // The units on each side of the seams the run makes.
        const char16_t last = run.length() > 0 ? run.at(run.length() - 1)
                              : from > 0       ? at(from - 1).unicode()
                                               : 0;
        const char16_t first = run.length() > 0 ? run.at(0) : to < total ? at(to).unicode() : 0;
        const bool crAtRight = to < total && last == cr && at(to) == lf;
        const bool lfAtLeft = from > 0 && first == lf && at(from - 1) == cr;
        const bool tooShort = run.length() < m_leafUnits / 2 && (from > 0 || to < total);
        // The right neighbour goes first, unless only the left seam parts a CR LF. A round takes
        // in one whole leaf, so the loop ends at the latest when none is left on either side.
        if (crAtRight || (tooShort && !lfAtLeft && to < total)) {
            const LeafAt next = leafAt(m_root.get(), to);
            run.append({next.node->owner, next.node->units, next.node->length});
            to += next.node->length;
        } else if (lfAtLeft || tooShort) {
            const LeafAt previous = leafAt(m_root.get(), from - 1);
            run.prepend({previous.node->owner, previous.node->units, previous.node->length});
            from -= previous.node->length;
        } else {
            break;
        }
    }
    // Null when everything in the run was deleted; concat() then joins the two sides directly.
    const NodePtr made = build(run);
    auto [before, rest] = split(m_root, from);
    // `rest` starts at `from`, so the second cut is counted from there. Both are seams between
    // leaves, as split() needs.
    auto [replaced, after] = split(rest, to - from);
    TextTree edited(concat(concat(before, made), after), m_leafUnits);
    // The range of the old text whose leaves were made anew; outside it the leaves are the same
    // ones.
    if (kept)
        *kept = {from, to};
    return edited;
}

int TextTree::height() const
{
    return heightOf(m_root);
}

namespace
{
// Checks sizes, counts, heights and seams from the leaves up, counting the breaks and pairs again,
// so it reads the whole text.
bool shapeOf(const Node *node, qsizetype leafUnits, bool alone)
{
    if (node->isLeaf()) {
        // One unit of slack both ways, as a cut moved past an LF gives a unit to one leaf and
        // takes it from the next. A leaf that is the whole tree may be as short as one unit.
        const bool sized = node->length <= leafUnits + 1 &&
                           (alone || node->length >= leafUnits / 2 - 1) && node->length > 0;
        return sized && node->breaks == breaksIn(node->units, node->length) &&
               node->crLfs == crLfsIn(node->units, node->length);
    }
    const Node &l = *node->left;
    const Node &r = *node->right;
    const LeafAt lastLeft = leafAt(&l, l.length - 1);
    const bool crLfAcross =
        lastLeft.node->units[lastLeft.node->length - 1] == cr && leafAt(&r, 0).node->units[0] == lf;
    return std::abs(l.height - r.height) <= 1 && node->height == 1 + std::max(l.height, r.height) &&
           node->length == l.length + r.length && node->breaks == l.breaks + r.breaks &&
           node->crLfs == l.crLfs + r.crLfs && !crLfAcross && shapeOf(&l, leafUnits, false) &&
           shapeOf(&r, leafUnits, false);
}
} // namespace

// An empty text has no root and passes.
bool TextTree::keepsShape() const
{
    return !m_root || shapeOf(m_root.get(), m_leafUnits, true);
}
