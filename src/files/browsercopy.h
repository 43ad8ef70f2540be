#pragma once

#include "files/fileencoding.h"
#include "text/texttree.h"

#include <QString>
#include <memory>
#include <optional>

class QTemporaryDir;

// The pages shown in the browser: the text, unsaved as it is, in the bytes a
// save would write, each in a file of its own that only this user can read,
// in a folder of the program's own that goes with the object.
class BrowserCopies
{
public:
    struct Written {
        QString path;  // empty on failure
        QString error; // the reason, for the user
    };

    BrowserCopies();
    ~BrowserCopies();

    // `documentFolder`: where the document was opened from or saved to, which
    // its relative links and pictures are found against; empty for none.
    Written write(const TextTree &text, fileencoding::Encoding encoding,
                  const QString &documentFolder);
    // The folder the copies are in; empty before the first.
    QString folder() const;

private:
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
} // namespace browsercopy
