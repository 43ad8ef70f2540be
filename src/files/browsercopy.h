#pragma once

#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

// The page shown in the browser: the text, unsaved as it is, in the bytes a
// save would write, in a file only this user can read, in a folder of the
// program's own that goes with the object. Each look puts the newest text in
// place of the last under the same name, so that a reload shows it.
class BrowserCopies
{
public:
    struct Written {
        QString path;  // empty on failure
        QString error; // the reason, for the user
    };

    // `key`: the desktop session's, which the folder is named after so that a
    // later start can tell whether its program still runs; empty for none.
    explicit BrowserCopies(const QString &key = QString());
    ~BrowserCopies();

    void setKey(const QString &key) { m_key = key; }

    // `documentFolder`: where the document was opened from or saved to, which
    // its relative links and pictures are found against; empty for none.
    Written write(const TextTree &text, fileencoding::Encoding encoding,
                  const QString &documentFolder);
    // The folder the copies are in; empty before the first.
    QString folder() const;

private:
    QString m_key;
    std::unique_ptr<QTemporaryDir> m_folder;
    int m_written = 0;
};

namespace browsercopy
{
// The tag that points relative addresses at `folder`.
QString baseTag(const QString &folder);
// Where the tag goes in `text`: after the opening tag of the head, else of the
// html element, else of the document type, else at the start. None when the
// page has a base element of its own, which the browser would follow instead.
std::optional<qsizetype> basePosition(const TextTree &text);

// Removes from `temporaryFolder` the folders of pages that programs which
// ended left, a kill or a crash having kept them from going: this desktop
// session's (`key`, whose program asks), and those whose program `runs` says
// ended. Never a running program's, nor another user's.
void removeLeftFolders(const QString &temporaryFolder, const QString &key,
                       const std::function<bool(const QString &key)> &runs);
} // namespace browsercopy
