#pragma once

#include <QString>
#include <optional>

class QMimeData;

// The system clipboard, text only. Text given and taken is document text (CR
// LF line ends, lone LFs kept); other programs see it with LF line ends.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
    // Empties the clipboard and puts `text` on it; where memory runs out on
    // the way, the clipboard is as it was.
    virtual void replace(const QString &text)
    {
        clear();
        setText(text);
    }
    // The clipboard's text, empty when it holds none.
    virtual QString text() const = 0;
};

class QtClipboard : public Clipboard
{
public:
    void clear() override;
    void setText(const QString &text) override;
    void replace(const QString &text) override;
    QString text() const override;
};

// Document text as mime data, for the clipboard and for drags.
namespace mimetext
{

// The program's own type: the document text exactly, as UTF-16
// little-endian, since text/plain cannot bring a lone LF back.
inline constexpr char exactType[] = "application/x-quillnest-document-text";

// text/plain with LF line ends for other programs, and the exact text in the
// program's own type.
QMimeData *fromDocumentText(const QString &text);

bool holdsText(const QMimeData *data);

// The document text that the data carries: the program's own type when it is
// there, else its plain text with CR LF line ends; nothing when it holds no
// text.
std::optional<QString> toDocumentText(const QMimeData *data);

// The local file a file manager's drag carries when it carries that one
// alone; empty otherwise.
QString droppedLocalFile(const QMimeData *data);

} // namespace mimetext
