#pragma once

#include "html/htmltokenizer.h"
#include "text/texttree.h"

#include <atomic>
#include <thread>
#include <vector>

// The tokenizer's states at the starts of some lines of a version of the
// text, derived on threads of their own. The lines cut the text into chunks,
// each scanned at once from the data state; then, in order, a chunk whose
// true start (the end of the one before) is another state is scanned again
// from it until its states meet those of the first scan, which in HTML they
// soon do.
class StateDerivation
{
public:
    // `lines` ascending, `start` the state at the first; a chunk spans
    // `chunkLines` of the gaps between them, or a share of them for each
    // thread when 0.
    StateDerivation(TextTree text, std::vector<qsizetype> lines, html::State start, int threads,
                    qsizetype chunkLines = 0);
    // Stops the threads and waits for them.
    ~StateDerivation();
    StateDerivation(const StateDerivation &) = delete;
    StateDerivation &operator=(const StateDerivation &) = delete;

    // At most four, fewer on a machine with fewer cores.
    static int defaultThreads();

    // False when no thread could be started, as under a memory limit: it
    // will never finish.
    bool started() const { return m_started; }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    const std::vector<qsizetype> &lines() const { return m_lines; }
    // Once finished, the state at each line's start.
    const std::vector<html::State> &states() const { return m_states; }

private:
    void work();
    // `count` threads are done; the last puts the chunks together.
    void leave(int count);
    // Scans [lines[first], lines[last]) from `state`, keeping the state at
    // each line after the first, until one equals what is kept there when
    // `meet` is set; false when stopped.
    bool scanChunk(std::size_t first, std::size_t last, html::State state, bool meet);
    void fixUp();

    const TextTree m_text;
    const std::vector<qsizetype> m_lines;
    std::vector<html::State> m_states;
    std::vector<std::size_t> m_chunks; // the index of each chunk's first line, then the last's
    std::atomic<std::size_t> m_nextChunk{0};
    std::atomic<int> m_working{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    bool m_started = true;
    std::vector<std::thread> m_threads;
};
