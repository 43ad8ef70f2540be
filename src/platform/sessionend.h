#pragma once

#include <QSessionManager>

// What the desktop's session end offers the program and takes back from it:
// Qt's session manager in the program, a stand-in in tests.
class SessionEnd
{
public:
    virtual ~SessionEnd() = default;
    virtual bool allowsInteraction() = 0;
    virtual void cancel() = 0;
    virtual void release() = 0;
};

class QtSessionEnd : public SessionEnd
{
public:
    explicit QtSessionEnd(QSessionManager &manager) : m_manager(manager) {}
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }
    void release() override { m_manager.release(); }

private:
    QSessionManager &m_manager;
};
