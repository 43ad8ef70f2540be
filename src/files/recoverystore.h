#pragma once

#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QString>

// The recovery copy on disk: the exact text of an unsaved document and the
// path it was last opened from or saved to, in a folder private to the user.
// Never beside the user's document.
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

    // Version 1 carried a SHA-256 of the text, version 2 a CRC-32C; both are read.
    static constexpr int formatVersion = 2;
    static constexpr int discardedDays = 14;
    static constexpr int discardedFiles = 10;

    explicit RecoveryStore(const QString &folder) : m_folder(folder) {}

    // $XDG_STATE_HOME/quillnest, else ~/.local/state/quillnest.
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString copyPath() const;
    QString discardedFolder() const;
    QString keptAsideFolder() const;

    // A copy written by a newer version or damaged is never read half: it is
    // moved to keptAsideFolder() and reported as Unreadable.
    Reading read() const;

    // Atomic: the old copy stays until the new one is complete and synced.
    // Returns the reason of a failure, empty on success.
    QString write(const Copy &copy) const;
    // The same from a version of the text, a leaf at a time: nothing as large
    // as the text is made.
    QString write(const TextTree &text, const QString &documentPath,
                  fileencoding::Encoding encoding) const;

    void remove() const;

    // Moves the copy into keptAsideFolder(), where nothing is pruned, so that
    // no later copy replaces it. Returns its new path, empty on failure.
    QString keepAside() const;

    // Moves the copy into discardedFolder(), which keeps the newest
    // `discardedFiles` of the last `discardedDays` days. Returns its new path.
    QString discard() const;

private:
    QString moveInto(const QString &folder) const;

    QString m_folder;
};
