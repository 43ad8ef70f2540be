#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Shows the system's Open and Save As dialogs. `filter` is in the
// "label|patterns|label|patterns" form; its first pair is selected.
// `proposal` is the path the dialog starts from (folder and file name).
// Returns the chosen path, or nothing when the user cancelled.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<QString> showOpen(const QString &filter, const QString &proposal) = 0;
    virtual std::optional<QString> showSave(const QString &filter, const QString &proposal) = 0;
};

class QtFileDialogs : public FileDialogs
{
public:
    explicit QtFileDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    std::optional<QString> showOpen(const QString &filter, const QString &proposal) override;
    std::optional<QString> showSave(const QString &filter, const QString &proposal) override;

private:
    QWidget *m_parent;
};

// Converts a "label|patterns|…" filter into Qt's name filters, in order.
QStringList nameFiltersFrom(const QString &filter);

// The path a save dialog chose, without the default extension it added to a
// typed name that already ends in an extension the system knows, as
// Windows' own Save As keeps it ("a.html" with "*.htm" chosen stays
// "a.html"); any other path as it is.
QString keepTypedExtension(const QString &chosen, const QString &typed,
                           const QString &defaultExtension,
                           const std::function<bool(const QString &extension)> &isKnown);
