/*
 * Keeps one number per line in blocks of entries and answers questions about lines and running
 * sums. A lookup goes down a Fenwick tree to a block and then works inside it; an edit changes
 * entries and block sums, then adjusts the trees with addToTree() or, when blocks came or went,
 * rebuilds them. Whether a number is known hangs on epochs: a stamp on an entry or block counts
 * only while it equals m_epoch. Blocks come from a stock of spares with full capacity, so that
 * reserve() can do the allocating before an edit. The totals m_size, m_total and m_known must move
 * together with the blocks.
 */
#include "text/linecounts.h"

#include <bit>

namespace
{
// A spare block or two for every edit, more after one that freed many.
constexpr std::size_t sparesKept = 16;
} // namespace

LineCounts::LineCounts()
{
    // Room for as many spares as giveBack() keeps, so that handing a block back does not allocate.
    m_spare.reserve(sparesKept);
    m_blocks.push_back(takeSpare());
    m_blocks.back()->epoch = m_epoch;
    // The first block came out of the spares, so the stock is filled up again.
    reserve(0);
    rebuildTree();
}

LineCounts::Place LineCounts::locate(qsizetype line) const
{
    // Down the tree: the blocks wholly before `line`.
    std::size_t index = 0;
    // What is left of `line` after the blocks passed over; at the end it is the offset in the
    // block.
    qsizetype left = line;
    for (std::size_t step = std::bit_floor(m_blocks.size()); step > 0; step /= 2) {
        if (index + step <= m_blocks.size() && m_lineTree[index + step] <= left) {
            index += step;
            left -= m_lineTree[index];
        }
    }
    // The end of the last line belongs to the last block.
    if (index == m_blocks.size())
        return Place{index - 1, qsizetype(m_blocks.back()->entries.size()) + left};
    return Place{index, left};
}

// A block last touched in an older epoch holds a stale count, and none of its lines are known now.
qsizetype LineCounts::knownIn(const Block &block) const
{
    return block.epoch == m_epoch ? block.known : 0;
}

// A block whose counts of known lines hold for this epoch.
LineCounts::Block &LineCounts::current(std::size_t index)
{
    // To be called before a block's known count is changed: adding to a stale count would mix two
    // epochs.
    Block &block = *m_blocks[index];
    if (block.epoch != m_epoch) {
        block.epoch = m_epoch;
        block.known = 0;
    }
    return block;
}

qint32 LineCounts::value(qsizetype line) const
{
    const Place place = locate(line);
    return m_blocks[place.block]->entries[std::size_t(place.offset)].value;
}

bool LineCounts::known(qsizetype line) const
{
    const Place place = locate(line);
    return m_blocks[place.block]->entries[std::size_t(place.offset)].epoch == m_epoch;
}

// The trees hold sums of values only, so a change of `known` alone leaves them as they are.
void LineCounts::set(qsizetype line, qint32 value, bool known)
{
    const Place place = locate(line);
    Block &block = current(place.block);
    Entry &entry = block.entries[std::size_t(place.offset)];
    const qsizetype wasKnown = entry.epoch == m_epoch ? 1 : 0;
    // A value going from 3 to 5 adds 2 to the block's sum, the total and the tree nodes over the
    // block.
    const qsizetype delta = qsizetype(value) - entry.value;
    entry.value = value;
    // m_epoch starts at 1 and goes up, so the stamp 0 marks an entry as unknown.
    entry.epoch = known ? m_epoch : 0;
    block.known += (known ? 1 : 0) - wasKnown;
    m_known += (known ? 1 : 0) - wasKnown;
    block.sum += delta;
    m_total += delta;
    if (delta != 0)
        addToTree(place.block, 0, delta);
}

// Updates the block's sum and the totals but not the trees, which the caller must bring up to
// date. The new entries carry epoch 0, so the known counts stay right without a change.
void LineCounts::insertEntries(Block &block, qsizetype offset, qsizetype count,
                               const std::function<qint32(qsizetype)> &valueOf)
{
    block.entries.insert(block.entries.begin() + std::ptrdiff_t(offset), std::size_t(count),
                         Entry{});
    for (qsizetype i = 0; i < count; ++i) {
        const qint32 value = valueOf(i);
        block.entries[std::size_t(offset + i)].value = value;
        block.sum += value;
        m_total += value;
    }
    m_size += count;
}

// The entries of `from` from `offset` on go to the empty block `to`.
void LineCounts::moveTail(Block &from, qsizetype offset, Block &to)
{
    // Lines only change blocks here, so the totals stay. Both blocks must carry the current epoch,
    // or the known counts moved between them would be stale.
    const auto first = from.entries.begin() + std::ptrdiff_t(offset);
    for (auto it = first; it != from.entries.end(); ++it) {
        to.sum += it->value;
        to.known += it->epoch == m_epoch ? 1 : 0;
    }
    to.entries.assign(first, from.entries.end());
    from.entries.erase(first, from.entries.end());
    from.sum -= to.sum;
    from.known -= to.known;
}

void LineCounts::insert(qsizetype line, qsizetype count,
                        const std::function<qint32(qsizetype)> &valueOf)
{
    if (count <= 0)
        return;
    const Place place = locate(line);
    Block &block = current(place.block);
    // The block's first line is now one of the new ones.
    if (place.offset == 0)
        block.checkpointKnown = false;
    // The block has room, so no block comes or goes and the tree nodes over it are adjusted in
    // place.
    if (qsizetype(block.entries.size()) + count <= blockLength) {
        const qsizetype before = block.sum;
        insertEntries(block, place.offset, count, valueOf);
        addToTree(place.block, count, block.sum - before);
        return;
    }
    if (count <= blockLength / 2) {
        // A few lines into a full block: it splits in halves, either of
        // which has room for them.
        BlockPointer second = takeSpare();
        // Stamped before moveTail() counts known lines into it; with an older stamp current()
        // would later set that count to 0.
        second->epoch = m_epoch;
        // The block holds at most 1024 lines, so a half has at most 512 and takes up to 512 more.
        // With 1000 lines, 100 new ones at offset 700 go to the second half at offset 200; at
        // offset 500 they are appended to the first.
        const qsizetype half = qsizetype(block.entries.size()) / 2;
        moveTail(block, half, *second);
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(place.block + 1), std::move(second));
        const bool inSecond = place.offset > half;
        insertEntries(*m_blocks[place.block + (inSecond ? 1 : 0)],
                      place.offset - (inSecond ? half : 0), count, valueOf);
        rebuildTree();
        return;
    }
    // Many lines: the lines from `place` on move to a block of their own,
    // and the new lines fill the block and whole blocks after it.
    BlockPointer tail = takeSpare();
    tail->epoch = m_epoch;
    // With offset 0 this empties the block, and the loop below fills it again from the start.
    moveTail(block, place.offset, *tail);
    std::size_t index = place.block;
    for (qsizetype done = 0; done < count;) {
        Block &into = *m_blocks[index];
        const qsizetype room = blockLength - qsizetype(into.entries.size());
        // A full block sends the rest into a fresh one placed right after it, which keeps the
        // lines in order.
        if (room == 0) {
            BlockPointer next = takeSpare();
            next->epoch = m_epoch;
            m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(++index), std::move(next));
            continue;
        }
        const qsizetype taken = qMin(room, count - done);
        // `done` turns the offset within this portion into the index among all the new lines that
        // valueOf expects.
        insertEntries(into, qsizetype(into.entries.size()), taken,
                      [&](qsizetype i) { return valueOf(done + i); });
        done += taken;
    }
    Block &last = *m_blocks[index];
    // A tail that fits is joined to the last block filled. That covers an empty tail, left by
    // appending at the end, so no empty block enters the list.
    if (last.entries.size() + tail->entries.size() <= std::size_t(blockLength)) {
        last.entries.insert(last.entries.end(), tail->entries.begin(), tail->entries.end());
        last.sum += tail->sum;
        last.known += tail->known;
        giveBack(std::move(tail));
    } else {
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(index + 1), std::move(tail));
    }
    rebuildTree();
}

void LineCounts::remove(qsizetype line, qsizetype count)
{
    // A count reaching past the last line is cut to the lines there are.
    count = qMin(count, m_size - line);
    if (count <= 0)
        return;
    // The place moves from block to block, and after the first one the removal goes on from offset
    // 0.
    Place place = locate(line);
    bool blocksChanged = false;
    while (count > 0) {
        Block &block = current(place.block);
        const qsizetype taken = qMin(count, qsizetype(block.entries.size()) - place.offset);
        if (place.offset == 0)
            block.checkpointKnown = false;
        const auto from = block.entries.begin() + std::ptrdiff_t(place.offset);
        const auto to = from + std::ptrdiff_t(taken);
        qsizetype sum = 0;
        qsizetype known = 0;
        for (auto it = from; it != to; ++it) {
            sum += it->value;
            known += it->epoch == m_epoch ? 1 : 0;
        }
        block.entries.erase(from, to);
        block.sum -= sum;
        block.known -= known;
        m_total -= sum;
        m_known -= known;
        m_size -= taken;
        count -= taken;
        // The last remaining block stays even when empty, since locate() needs one. After an erase
        // the next block has slid into this index, so the index does not advance.
        if (block.entries.empty() && m_blocks.size() > 1) {
            giveBack(std::move(m_blocks[place.block]));
            m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(place.block));
            blocksChanged = true;
        } else {
            // Once a block has gone, the tree's indices no longer match the blocks; the rebuild at
            // the end covers the rest.
            if (!blocksChanged)
                addToTree(place.block, -taken, -sum);
            ++place.block;
        }
        place.offset = 0;
    }
    // Back to the last block that lost lines or, if it was erased, the one before it, to try
    // joining it with its neighbour.
    if (place.block > 0)
        --place.block;
    // mergeSmall() stands first in the condition so that it runs even when blocks have already
    // changed.
    if (place.block < m_blocks.size())
        blocksChanged = mergeSmall(place.block) || blocksChanged;
    if (blocksChanged)
        rebuildTree();
}

// A block left small takes in the block after it, so that the blocks stay
// few for the lines they hold.
bool LineCounts::mergeSmall(std::size_t index)
{
    if (index + 1 >= m_blocks.size())
        return false;
    Block &block = current(index);
    Block &next = current(index + 1);
    // Joining only up to half a block leaves room for 512 more lines before the result has to
    // split.
    if (block.entries.size() + next.entries.size() > std::size_t(blockLength / 2))
        return false;
    // The first line of `block` stays the same, so its checkpoint still holds; that of `next` goes
    // with its block. The caller rebuilds the trees.
    block.entries.insert(block.entries.end(), next.entries.begin(), next.entries.end());
    block.sum += next.sum;
    block.known += next.known;
    giveBack(std::move(m_blocks[index + 1]));
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(index + 1));
    return true;
}

void LineCounts::forgetAll()
{
    // Raising the epoch makes the stamps on entries and blocks stale at once, without visiting
    // them. Values, sums, trees and checkpoints stay as they are.
    ++m_epoch;
    m_known = 0;
}

qsizetype LineCounts::sumBefore(qsizetype line) const
{
    // The number of blocks before the line is also the tree index to start from, as the tree
    // counts from 1. For block 6 the loop adds node 6 (blocks 4 and 5) and node 4 (blocks 0 to 3).
    const Place place = locate(line);
    qsizetype total = 0;
    for (std::size_t i = place.block; i > 0; i -= i & (~i + 1))
        total += m_sumTree[i];
    const Block &block = *m_blocks[place.block];
    for (qsizetype i = 0; i < place.offset; ++i)
        total += block.entries[std::size_t(i)].value;
    return total;
}

std::pair<qsizetype, qsizetype> LineCounts::lineAtSum(qsizetype sum) const
{
    // Goes down the sum tree as locate() does the line tree, adding up the lines passed over. This
    // relies on counts not being negative, so that sums never fall from one block to the next.
    std::size_t index = 0;
    qsizetype line = 0;
    qsizetype before = 0;
    for (std::size_t step = std::bit_floor(m_blocks.size()); step > 0; step /= 2) {
        if (index + step <= m_blocks.size() && before + m_sumTree[index + step] <= sum) {
            index += step;
            before += m_sumTree[index];
            line += m_lineTree[index];
        }
    }
    for (; index < m_blocks.size(); ++index) {
        for (const Entry &entry : m_blocks[index]->entries) {
            if (before + entry.value > sum)
                return {line, before};
            before += entry.value;
            ++line;
        }
    }
    if (m_size == 0)
        return {0, 0};
    return {m_size - 1, m_total - value(m_size - 1)};
}

qsizetype LineCounts::firstUnknown(qsizetype line) const
{
    if (line >= m_size)
        return m_size;
    Place place = locate(line);
    for (; place.block < m_blocks.size(); ++place.block, place.offset = 0) {
        const Block &block = *m_blocks[place.block];
        const qsizetype length = qsizetype(block.entries.size());
        // A block known throughout is skipped by its count alone; others are searched entry by
        // entry.
        if (knownIn(block) == length) {
            line += length - place.offset;
            continue;
        }
        for (qsizetype i = place.offset; i < length; ++i, ++line) {
            if (block.entries[std::size_t(i)].epoch != m_epoch)
                return line;
        }
    }
    return m_size;
}

LineCounts::Checkpoint LineCounts::checkpoint(qsizetype line) const
{
    // Subtracting the offset gives the block's first line, where the checkpoint stands.
    const Place place = locate(line);
    const Block &block = *m_blocks[place.block];
    return Checkpoint{line - place.offset, block.checkpoint, block.checkpointKnown};
}

qsizetype LineCounts::nextCheckpointLine(qsizetype line) const
{
    const Place place = locate(line);
    if (place.block + 1 >= m_blocks.size())
        return m_size;
    return line - place.offset + qsizetype(m_blocks[place.block]->entries.size());
}

void LineCounts::setCheckpoint(qsizetype line, quint64 value)
{
    if (line >= m_size)
        return;
    // Blocks split and merge, so a line that started one earlier may lie inside one now.
    const Place place = locate(line);
    if (place.offset != 0)
        return;
    Block &block = *m_blocks[place.block];
    block.checkpoint = value;
    block.checkpointKnown = true;
}

void LineCounts::forgetCheckpoints(qsizetype first, qsizetype last)
{
    if (first > last || first >= m_size)
        return;
    Place place = locate(first);
    qsizetype line = first - place.offset;
    // A block that starts before `first` keeps its checkpoint. With blocks of 1024 and the range
    // 1000 to 3000, those at 1024 and 2048 are forgotten, while 0 and 3072 stand.
    if (place.offset > 0) {
        line += qsizetype(m_blocks[place.block]->entries.size());
        ++place.block;
    }
    for (; place.block < m_blocks.size() && line <= last; ++place.block) {
        Block &block = *m_blocks[place.block];
        block.checkpointKnown = false;
        line += qsizetype(block.entries.size());
    }
}

void LineCounts::reserve(qsizetype lines)
{
    // An edit to `lines` lines fills blocks at least half full, and splits one.
    const std::size_t added = std::size_t(qMax(qsizetype(0), lines - m_size) / (blockLength / 2));
    const std::size_t spares = added + 3;
    while (m_spare.size() < spares) {
        auto block = std::make_unique<Block>();
        // Full capacity from the start, so that filling a block later never reallocates its
        // entries.
        block->entries.reserve(std::size_t(blockLength));
        m_spare.push_back(std::move(block));
    }
    const std::size_t blocks = m_blocks.size() + spares;
    if (m_blocks.capacity() < blocks) {
        // The trees get one place more than the blocks because their index 0 is unused.
        const std::size_t grown = std::max(blocks, 2 * m_blocks.capacity());
        m_blocks.reserve(grown);
        m_lineTree.reserve(grown + 1);
        m_sumTree.reserve(grown + 1);
    }
}

LineCounts::BlockPointer LineCounts::takeSpare()
{
    if (m_spare.empty())
        reserve(m_size);
    BlockPointer block = std::move(m_spare.back());
    m_spare.pop_back();
    return block;
}

void LineCounts::giveBack(BlockPointer block)
{
    if (m_spare.size() >= sparesKept)
        return;
    // Clearing keeps the capacity. Sums and counts go back to zero because moveTail() and
    // insertEntries() add to what they find.
    block->entries.clear();
    block->sum = 0;
    block->known = 0;
    block->checkpointKnown = false;
    m_spare.push_back(std::move(block));
}

void LineCounts::addToTree(std::size_t index, qsizetype lines, qsizetype sum)
{
    // Adding the lowest set bit leads to the next node covering this block: index 2 changes nodes
    // 3, 4, 8 and so on. It holds only while the blocks keep their order and number.
    for (std::size_t i = index + 1; i < m_lineTree.size(); i += i & (~i + 1)) {
        m_lineTree[i] += lines;
        m_sumTree[i] += sum;
    }
}

void LineCounts::rebuildTree()
{
    const std::size_t size = m_blocks.size() + 1;
    m_lineTree.assign(size, 0);
    m_sumTree.assign(size, 0);
    // Linear in the blocks: a node's children have smaller indices, so its sum is complete when
    // reached and can be passed on, as from 5 to 6 and from 6 to 8.
    for (std::size_t i = 1; i < size; ++i) {
        m_lineTree[i] += qsizetype(m_blocks[i - 1]->entries.size());
        m_sumTree[i] += m_blocks[i - 1]->sum;
        if (const std::size_t parent = i + (i & (~i + 1)); parent < size) {
            m_lineTree[parent] += m_lineTree[i];
            m_sumTree[parent] += m_sumTree[i];
        }
    }
}
