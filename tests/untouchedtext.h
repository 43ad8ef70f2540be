#pragma once

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

// NULs on pages the kernel maps only when written: a text of more than 2^31
// units that costs no memory while nothing writes to it or copies it.
class UntouchedText
{
public:
    explicit UntouchedText(qsizetype units) : m_bytes(std::size_t(units) * sizeof(QChar))
    {
#ifdef Q_OS_WIN
        m_data = VirtualAlloc(nullptr, m_bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
#else
        m_data =
            mmap(nullptr, m_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m_data == MAP_FAILED)
            m_data = nullptr;
#endif
    }
    ~UntouchedText()
    {
        if (!isValid())
            return;
#ifdef Q_OS_WIN
        VirtualFree(m_data, 0, MEM_RELEASE);
#else
        munmap(m_data, m_bytes);
#endif
    }
    UntouchedText(const UntouchedText &) = delete;
    UntouchedText &operator=(const UntouchedText &) = delete;

    bool isValid() const
    {
        return m_data != nullptr;
    }
    // Shares the pages; must not outlive this object.
    QString text() const
    {
        return QString::fromRawData(static_cast<const QChar *>(m_data),
                                    qsizetype(m_bytes / sizeof(QChar)));
    }

private:
    std::size_t m_bytes;
    void *m_data = nullptr;
};
