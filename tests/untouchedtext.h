#pragma once

#include <QString>

#include <sys/mman.h>

// NULs on pages the kernel maps only when written: a text of more than 2^31
// units that costs no memory while nothing writes to it or copies it.
class UntouchedText
{
public:
    explicit UntouchedText(qsizetype units)
        : m_bytes(std::size_t(units) * sizeof(QChar)),
          m_data(
              mmap(nullptr, m_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~UntouchedText()
    {
        if (isValid())
            munmap(m_data, m_bytes);
    }
    UntouchedText(const UntouchedText &) = delete;
    UntouchedText &operator=(const UntouchedText &) = delete;

    bool isValid() const { return m_data != MAP_FAILED; }
    // Shares the pages; must not outlive this object.
    QString text() const
    {
        return QString::fromRawData(static_cast<const QChar *>(m_data),
                                    qsizetype(m_bytes / sizeof(QChar)));
    }

private:
    std::size_t m_bytes;
    void *m_data;
};
