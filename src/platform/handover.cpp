#include "platform/handover.h"

#include <QDir>

bool HandOverServer::receive(const QString &path)
{
    // A path only, never an option or a relative name another folder would change.
    if (path.isEmpty() || path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
        return true;
    return m_receiver && m_receiver(QDir::cleanPath(path));
}
