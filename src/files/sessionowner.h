#pragma once

#include <QString>
#include <functional>

// Files a program leaves behind carry the key of its desktop session, whose
// lock tells whether that program still runs.
namespace sessionowner
{
// Whether what `key`'s program left may go: this session's own (its program
// is the one asking), or one whose program `runs` says ended.
inline bool ended(const QString &key, const QString &ownKey,
                  const std::function<bool(const QString &key)> &runs)
{
    return key == ownKey || !runs || !runs(key);
}
} // namespace sessionowner
