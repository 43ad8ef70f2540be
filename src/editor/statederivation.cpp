#include "editor/statederivation.h"

#include <QThread>
#include <algorithm>
#include <system_error>

namespace
{
// Text is read a part at a time, with some more after each part for a
// look-ahead; the stop is heard of between parts.
constexpr qsizetype partLength = 64 * 1024;
constexpr qsizetype lookAhead = 1024;
// Chunks for each thread, so that one slow chunk does not leave the others idle.
constexpr qsizetype chunksPerThread = 16;
} // namespace

StateDerivation::StateDerivation(TextTree text, std::vector<qsizetype> lines, html::State start,
                                 int threads, qsizetype chunkLines)
    : m_text(std::move(text)), m_lines(std::move(lines)), m_states(m_lines.size())
{
    if (m_lines.empty()) {
        m_finished = true;
        return;
    }
    m_states[0] = start;
    const qsizetype gaps = qsizetype(m_lines.size()) - 1;
    threads = std::max(1, threads);
    if (chunkLines <= 0)
        chunkLines = std::max<qsizetype>(1, gaps / (threads * chunksPerThread));
    for (qsizetype first = 0; first < gaps; first += chunkLines)
        m_chunks.push_back(std::size_t(first));
    m_chunks.push_back(std::size_t(gaps));
    if (gaps == 0) {
        m_finished = true;
        return;
    }
    threads = int(std::min<qsizetype>(threads, qsizetype(m_chunks.size()) - 1));
    m_working = threads;
    int running = 0;
    try {
        for (; running < threads; ++running)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
        // No room for another thread's stack: the ones running take its chunks.
    }
    if (running == 0)
        m_started = false;
    else if (running < threads)
        leave(threads - running);
}

StateDerivation::~StateDerivation()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        thread.join();
}

int StateDerivation::defaultThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void StateDerivation::work()
{
    for (std::size_t chunk = m_nextChunk++; chunk + 1 < m_chunks.size() && !m_stop;
         chunk = m_nextChunk++) {
        // The first chunk starts from its true state, the others from a guess.
        const html::State guess = chunk == 0 ? m_states[0] : html::startState();
        scanChunk(m_chunks[chunk], m_chunks[chunk + 1], guess, false);
    }
    leave(1);
}

void StateDerivation::leave(int count)
{
    if (m_working.fetch_sub(count, std::memory_order_acq_rel) == count && !m_stop) {
        fixUp();
        if (!m_stop)
            m_finished.store(true, std::memory_order_release);
    }
}

bool StateDerivation::scanChunk(std::size_t first, std::size_t last, html::State state, bool meet)
{
    const qsizetype length = m_text.length();
    qsizetype at = m_text.lineStart(m_lines[first]);
    for (std::size_t line = first + 1; line <= last; ++line) {
        const qsizetype to = m_text.lineStart(m_lines[line]);
        qsizetype margin = lookAhead;
        while (at < to) {
            if (m_stop)
                return false;
            const qsizetype upTo = qMin(to, at + partLength);
            const qsizetype textEnd = qMin(length, upTo + margin);
            const QString text = m_text.mid(at, textEnd - at);
            const html::Scanned scanned =
                html::scan(state, text, 0, upTo - at, textEnd == length, nullptr);
            if (scanned.end == 0 && textEnd < length) {
                // A look-ahead past the text fetched.
                margin *= 2;
                continue;
            }
            state = scanned.state;
            at += qMax(scanned.end, qsizetype(1));
            margin = lookAhead;
        }
        // The states after one that meets the first scan's follow as they did.
        if (meet && m_states[line] == state)
            return true;
        m_states[line] = state;
    }
    return true;
}

void StateDerivation::fixUp()
{
    for (std::size_t chunk = 1; chunk + 1 < m_chunks.size(); ++chunk) {
        const std::size_t first = m_chunks[chunk];
        if (m_states[first] != html::startState() &&
            !scanChunk(first, m_chunks[chunk + 1], m_states[first], true))
            return;
    }
}
