#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

// A count for every line of a document, such as the rows a view wraps it
// into, each known or only estimated; lines come and go anywhere. The lines
// are kept in blocks, and a Fenwick tree over the blocks sums the lines and
// counts before any block, so that an edit, a sum before a line and the line
// at a sum each cost a logarithm of the lines and a block's length. Only a
// block that overflows and splits, or one left small that takes in the next,
// rebuilds the tree over the blocks: in time of the blocks' number, at most
// once in half a block's edits. The room for blocks grows by doubling.
class LineCounts
{
public:
    static constexpr qsizetype blockLength = 1024;

    LineCounts();

    qsizetype size() const { return m_size; }
    qsizetype total() const { return m_total; }
    qsizetype unknownCount() const { return m_size - m_known; }

    qint32 value(qsizetype line) const;
    bool known(qsizetype line) const;
    void set(qsizetype line, qint32 value, bool known);

    // `count` lines before `line`, each unknown, valued `valueOf(i)`.
    void insert(qsizetype line, qsizetype count, const std::function<qint32(qsizetype)> &valueOf);
    void remove(qsizetype line, qsizetype count);
    // Every line unknown again, each keeping its value as an estimate.
    void forgetAll();

    qsizetype sumBefore(qsizetype line) const;
    // The line holding the unit `sum` of the counts laid end to end, and the
    // sum before it; the last line for a sum past the total.
    std::pair<qsizetype, qsizetype> lineAtSum(qsizetype sum) const;
    // The first unknown line at or after `line`; size() when there is none.
    qsizetype firstUnknown(qsizetype line) const;

    // A value kept for the start of each block's first line, such as a
    // scanner's state there. An edit after that start leaves it standing; a
    // block whose first line is new or gone has none.
    struct Checkpoint {
        qsizetype line = 0;
        quint64 value = 0;
        bool known = false;
    };
    // Of the block holding `line`.
    Checkpoint checkpoint(qsizetype line) const;
    // The first line of the block after the one holding `line`; size() for the last.
    qsizetype nextCheckpointLine(qsizetype line) const;
    // Nothing unless `line` starts a block.
    void setCheckpoint(qsizetype line, quint64 value);
    // Those of the blocks starting in [first, last].
    void forgetCheckpoints(qsizetype first, qsizetype last);

    // Room so that growing to `lines` lines takes no memory.
    void reserve(qsizetype lines);

private:
    struct Entry {
        qint32 value = 0;
        quint32 epoch = 0; // known while it is m_epoch
    };
    struct Block {
        std::vector<Entry> entries; // never longer than blockLength
        qsizetype sum = 0;
        qsizetype known = 0; // while epoch is m_epoch
        quint32 epoch = 0;
        quint64 checkpoint = 0;
        bool checkpointKnown = false;
    };
    using BlockPointer = std::unique_ptr<Block>;

    struct Place {
        std::size_t block;
        qsizetype offset;
    };
    Place locate(qsizetype line) const;
    qsizetype knownIn(const Block &block) const;
    Block &current(std::size_t index);
    void insertEntries(Block &block, qsizetype offset, qsizetype count,
                       const std::function<qint32(qsizetype)> &valueOf);
    BlockPointer takeSpare();
    void giveBack(BlockPointer block);
    void addToTree(std::size_t index, qsizetype lines, qsizetype sum);
    void rebuildTree();
    void moveTail(Block &from, qsizetype offset, Block &to);
    bool mergeSmall(std::size_t index);

    std::vector<BlockPointer> m_blocks; // never empty
    std::vector<BlockPointer> m_spare;
    std::vector<qsizetype> m_lineTree; // Fenwick sums of block lengths, from 1
    std::vector<qsizetype> m_sumTree;  // and of block sums
    qsizetype m_size = 0;
    qsizetype m_total = 0;
    qsizetype m_known = 0;
    quint32 m_epoch = 1;
};
