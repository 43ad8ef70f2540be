/*
 * Drives LineCounts with random edits and holds its answers against a plain list kept beside it.
 * Two tests share one table of seeds and edit sizes: the first compares values, sums and unknown
 * lines, the second follows named checkpoints through insertions, removals and forgetting. Both
 * sides must get the same edit in the same step, or the comparison means nothing. The random
 * generator takes its seed from the table row, so a failing step comes back on the next run.
 */
#include "text/linecounts.h"

#include <QRandomGenerator>
#include <QTest>
#include <vector>

namespace
{
struct Line {
    qint32 value;
    bool known;
};

// Everything the counts answer, against the plain list.
void compareWith(const LineCounts &counts, const std::vector<Line> &model, QRandomGenerator &random)
{
    QCOMPARE(counts.size(), qsizetype(model.size()));
    qsizetype total = 0;
    qsizetype unknown = 0;
    std::vector<qsizetype> before;
    for (qsizetype line = 0; line < qsizetype(model.size()); ++line) {
        // The sum is stored before the line's own value is added, so values 3, 0, 2 give 0, 3, 3.
        before.push_back(total);
        QCOMPARE(counts.value(line), model[std::size_t(line)].value);
        QCOMPARE(counts.known(line), model[std::size_t(line)].known);
        total += model[std::size_t(line)].value;
        unknown += model[std::size_t(line)].known ? 0 : 1;
    }
    QCOMPARE(counts.total(), total);
    QCOMPARE(counts.unknownCount(), unknown);
    QCOMPARE(counts.sumBefore(qsizetype(model.size())), total);
    for (int probe = 0; probe < 40 && !model.empty(); ++probe) {
        const qsizetype line = random.bounded(qsizetype(model.size()));
        QCOMPARE(counts.sumBefore(line), before[std::size_t(line)]);
        const qsizetype sum = random.bounded(total + 3);
        const auto [found, sumBefore] = counts.lineAtSum(sum);
        QCOMPARE(sumBefore, before[std::size_t(found)]);
        if (sum < total)
            QVERIFY(sumBefore <= sum && sum < sumBefore + model[std::size_t(found)].value);
        else
            QCOMPARE(found, qsizetype(model.size()) - 1);
        // With no unknown line left this scan stops at the line count, and firstUnknown must
        // answer the same.
        qsizetype unknownFrom = line;
        while (unknownFrom < qsizetype(model.size()) && model[std::size_t(unknownFrom)].known)
            ++unknownFrom;
        QCOMPARE(counts.firstUnknown(line), unknownFrom);
    }
}
} // namespace

class TestLineCounts : public QObject
{
    Q_OBJECT

private slots:
    void editsKeepEveryCount_data();
    void editsKeepEveryCount();
    void checkpointsStayWithTheirLines_data() { editsKeepEveryCount_data(); }
    void checkpointsStayWithTheirLines();
};

void TestLineCounts::editsKeepEveryCount_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("longestEdit");
    QTest::addColumn<int>("startLines");
    // Single lines split and fill blocks one at a time; longer edits make and
    // free whole blocks, and start or end inside them.
    QTest::newRow("lines one at a time") << 1u << 2 << 3000;
    QTest::newRow("a few lines") << 2u << 40 << 1;
    QTest::newRow("half a block") << 3u << int(LineCounts::blockLength / 2 + 1) << 2000;
    QTest::newRow("many blocks") << 4u << int(5 * LineCounts::blockLength) << 0;
}

// Random insertions, removals, settings and forgetting, against a plain list.
void TestLineCounts::editsKeepEveryCount()
{
    QFETCH(quint32, seed);
    QFETCH(int, longestEdit);
    QFETCH(int, startLines);
    QRandomGenerator random(seed);
    LineCounts counts;
    std::vector<Line> model;
    // The values are drawn before either side sees them, because both must hold the same numbers.
    // The callback gets the offset within the insertion, not the line, and new lines start as
    // unknown.
    auto insert = [&](qsizetype line, qsizetype count) {
        std::vector<qint32> values;
        for (qsizetype i = 0; i < count; ++i)
            values.push_back(qint32(1 + random.bounded(50)));
        counts.reserve(counts.size() + count);
        counts.insert(line, count, [&](qsizetype i) { return values[std::size_t(i)]; });
        for (qsizetype i = 0; i < count; ++i)
            model.insert(model.begin() + std::ptrdiff_t(line + i),
                         Line{values[std::size_t(i)], false});
    };
    insert(0, startLines);
    compareWith(counts, model, random);
    for (int step = 0; step < 600; ++step) {
        const qsizetype size = qsizetype(model.size());
        // The line may equal the size, which appends on an insertion and leaves nothing to remove
        // or set.
        const qsizetype line = random.bounded(size + 1);
        const qsizetype count = 1 + random.bounded(longestEdit);
        switch (random.bounded(8)) {
        case 0:
        case 1:
        case 2:
            insert(line, count);
            break;
        case 3:
        case 4:
            counts.remove(line, count);
            model.erase(model.begin() + std::ptrdiff_t(line),
                        model.begin() + std::ptrdiff_t(qMin(size, line + count)));
            break;
        case 5:
        case 6:
            for (qsizetype i = line; i < qMin(size, line + count); ++i) {
                // Values run from 0 to 69 here, so lines of value 0 come up, which insert never
                // makes.
                const Line now{qint32(random.bounded(70)), random.bounded(3) != 0};
                counts.set(i, now.value, now.known);
                model[std::size_t(i)] = now;
            }
            break;
        default:
            if (random.bounded(4) == 0) {
                counts.forgetAll();
                for (Line &each : model)
                    each.known = false;
            }
        }
        // A comparison walks the whole list, so it is done on one step in ten; the call after the
        // loop covers the last nine steps.
        if (step % 10 != 0)
            continue;
        compareWith(counts, model, random);
        // A failing QCOMPARE returns from compareWith alone, so the loop has to ask before it goes
        // on.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
    }
    compareWith(counts, model, random);
}

// Each line has a name; a checkpoint set to the name of its block's first
// line names that line while it is known, whatever blocks the edits split,
// merge, make or free.
void TestLineCounts::checkpointsStayWithTheirLines()
{
    QFETCH(quint32, seed);
    QFETCH(int, longestEdit);
    QFETCH(int, startLines);
    QRandomGenerator random(seed);
    LineCounts counts;
    std::vector<quint64> names;
    // Names are never used twice, so a checkpoint that slipped to another line cannot match by
    // chance.
    quint64 nextName = 1;
    const auto insert = [&](qsizetype line, qsizetype count) {
        counts.reserve(counts.size() + count);
        counts.insert(line, count, [](qsizetype) { return 1; });
        for (qsizetype i = 0; i < count; ++i)
            names.insert(names.begin() + std::ptrdiff_t(line + i), nextName++);
    };
    // The known checkpoints by their lines; fails on one naming another line.
    const auto known = [&] {
        std::vector<qsizetype> lines;
        for (qsizetype line = 0; line < counts.size(); line = counts.nextCheckpointLine(line)) {
            const LineCounts::Checkpoint checkpoint = counts.checkpoint(line);
            if (counts.checkpoint(qMax(qsizetype(0), counts.nextCheckpointLine(line) - 1)).line !=
                line)
                return std::vector<qsizetype>{-1};
            if (!checkpoint.known)
                continue;
            if (checkpoint.value != names[std::size_t(line)])
                return std::vector<qsizetype>{-2};
            lines.push_back(line);
        }
        return lines;
    };
    insert(0, startLines);
    for (int step = 0; step < 600; ++step) {
        // Blocks made or cleared by the step before get their checkpoint again, so that an edit
        // starts with a name on each block.
        for (qsizetype line = 0; line < counts.size(); line = counts.nextCheckpointLine(line))
            counts.setCheckpoint(line, names[std::size_t(line)]);
        const std::vector<qsizetype> before = known();
        const qsizetype size = qsizetype(names.size());
        const qsizetype line = random.bounded(size + 1);
        const qsizetype count = 1 + random.bounded(longestEdit);
        switch (random.bounded(3)) {
        case 0:
            insert(line, count);
            break;
        case 1:
            counts.remove(line, count);
            names.erase(names.begin() + std::ptrdiff_t(line),
                        names.begin() + std::ptrdiff_t(qMin(size, line + count)));
            break;
        default: {
            counts.forgetCheckpoints(line, line + count - 1);
            std::vector<qsizetype> kept;
            for (const qsizetype each : before) {
                if (each < line || each >= line + count)
                    kept.push_back(each);
            }
            QCOMPARE(known(), kept);
            // This continues the loop over the steps, so the checks for text edits below are
            // passed over.
            continue;
        }
        }
        const std::vector<qsizetype> after = known();
        QVERIFY2(after.empty() || after.front() >= 0, qPrintable(QString::number(step)));
        // An edit reaches the starts of a few blocks around it, not all.
        if (before.size() >= 16)
            QVERIFY(after.size() >= 4);
    }
}

QTEST_APPLESS_MAIN(TestLineCounts)
#include "tst_linecounts.moc"
