#pragma once

#include "files/durablefile.h"
#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The recovery copy on disk: the exact text of an unsaved document and the
// path it was last opened from or saved to, in a folder private to the user.
// Never beside the user's document. Each desktop session has a copy of its
// own, named after the key of the program's single-instance lock.
class RecoveryStore
{
public:
    struct Copy {
        QString text;
        QString documentPath; // empty when the text was never opened or saved
        // What the document is saved in, as it was opened.
        fileencoding::Encoding encoding = fileencoding::Encoding::Cp932;
    };

    enum class Found { Nothing, Copy, Unreadable };
    struct Reading {
        Found found = Found::Nothing;
        Copy copy;
        QString keptAt; // where an unreadable copy was moved
    };
    struct Written {
        FileFailure failure = FileFailure::None;
        QString reason; // the system's words; empty on success
    };
    // A copy in the folder and the key of the session that wrote it.
    struct LeftCopy {
        QString path;
        QString key;
    };

    // Version 1 carried a SHA-256 of the text, version 2 a CRC-32C, version 3
    // the path as UTF-16 beside the text; all are read.
    static constexpr int formatVersion = 3;
    static constexpr int discardedDays = 14;
    static constexpr int discardedFiles = 10;

    // `key`: the session's; the copy is "unsaved-<key>.qnrc", or
    // "unsaved.qnrc" without one.
    explicit RecoveryStore(const QString &folder, const QString &key = QString())
        : m_folder(folder), m_key(key)
    {
    }

    // $XDG_STATE_HOME/quillnest, else ~/.local/state/quillnest; on Windows the
    // user's local application data.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString key() const { return m_key; }
    QString copyPath() const;
    QString discardedFolder() const;
    QString keptAsideFolder() const;

    // Every session's copy in the folder, the oldest first.
    QList<LeftCopy> leftCopies() const;
    // Removes the partial copies ("<copy>.part") that a program killed while
    // writing left: this session's, and those whose owner `runs` says ended.
    void removeStalePartials(const std::function<bool(const QString &key)> &runs) const;

    // The copy at `path`, this session's when empty. A copy written by a
    // newer version or damaged is never read half: it is moved to
    // keptAsideFolder() and reported as Unreadable.
    Reading read(const QString &path = QString()) const;

    // Atomic: the old copy stays until the new one is complete and synced.
    Written write(const Copy &copy) const;
    // The same from a version of the text, a leaf at a time: nothing as large
    // as the text is made.
    Written write(const TextTree &text, const QString &documentPath,
                  fileencoding::Encoding encoding) const;
    // Writes the text straight into discardedFolder(), as discard() would
    // leave it, without touching the session's copy.
    Written writeDiscarded(const TextTree &text, const QString &documentPath,
                           fileencoding::Encoding encoding) const;

    void remove() const;

    // A copy's bytes as write() puts them on disk, and read back: nothing
    // when they are not a whole copy of this version.
    static QByteArray bytesOf(const Copy &copy);
    static std::optional<Copy> parse(const QByteArray &bytes);

    // Moves the copy at `path` (this session's when empty) into
    // keptAsideFolder(), where nothing is pruned, so that no later copy
    // replaces it. Returns its new path, empty on failure.
    QString keepAside(const QString &path = QString()) const;

    // Moves the copy at `path` (this session's when empty) into
    // discardedFolder(), which keeps the newest `discardedFiles` of the last
    // `discardedDays` days. Returns its new path.
    QString discard(const QString &path = QString()) const;

    // Makes another session's copy this session's. False on failure.
    bool adopt(const QString &path) const;

private:
    Written writeTo(const QString &folder, const QString &target, const TextTree &text,
                    const QString &documentPath, fileencoding::Encoding encoding) const;
    // A name in `folder` that no file has, after the time now.
    static QString freshName(const QString &folder);
    void pruneDiscarded() const;
    QString moveInto(const QString &folder, const QString &path) const;

    QString m_folder;
    QString m_key;
};
