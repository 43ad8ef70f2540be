#include "platform/filedialog.h"

#include "platform/focusreturn.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#ifdef Q_OS_WIN
// In filedialog_win.cpp.
std::optional<QString> showSystemFileDialog(QWidget *owner, bool save, const QString &filter,
                                            const QString &proposal);
#endif

QStringList nameFiltersFrom(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts are taken in pairs, and a last label without patterns is dropped. "Text|*.txt;*.log"
    // becomes "Text (*.txt *.log)", as Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters.append(parts[i] + QStringLiteral(" (") + patterns + u')');
    }
    return filters;
}

QString keepTypedExtension(const QString &chosen, const QString &typed,
                           const QString &defaultExtension,
                           const std::function<bool(const QString &extension)> &isKnown)
{
    const QString typedName = QFileInfo(typed).fileName();
    const qsizetype dot = typedName.lastIndexOf(u'.');
    if (defaultExtension.isEmpty() || dot <= 0 || dot == typedName.size() - 1)
        return chosen;
    const QString added = u'.' + defaultExtension;
    if (!chosen.endsWith(typedName + added, Qt::CaseInsensitive) ||
        !isKnown(typedName.mid(dot + 1)))
        return chosen;
    return chosen.chopped(added.size());
}

namespace
{
QStringList labelsFrom(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList labels;
    // Same pairing as in nameFiltersFrom, so that label i belongs to filter i.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        labels.append(parts[i]);
    return labels;
}

// setNameFilters simplifies the labels, turning an ideographic space into a
// plain one; the filtering goes by index, so the combo's texts may differ.
void showLabelsAsGiven(QFileDialog &dialog, const QStringList &labels)
{
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    // The combo is found by the name Qt gives it inside its own dialog; if it is missing or its
    // count differs, the texts stay as Qt set them.
    if (!combo || combo->count() != labels.size())
        return;
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemText(i, labels[i]);
}

std::optional<QString> run(QWidget *parent, QFileDialog::AcceptMode mode, const QString &filter,
                           const QString &proposal)
{
    // Before the dialog, so that it is gone when the focus goes back.
    const FocusReturn focusReturn;
#ifdef Q_OS_WIN
    // Qt's own native dialog keeps an unseen modal window of its own, which
    // holds the keyboard when the system's dialog closes, so the window
    // manager's focus fell nowhere under Wine. Owned by the window that had
    // the keyboard, the system's dialog gives it back.
    if (QGuiApplication::platformName() == QLatin1String("windows"))
        return showSystemFileDialog(parent ? parent : focusReturn.window(),
                                    mode == QFileDialog::AcceptSave, filter, proposal);
#endif
    QFileDialog dialog(parent ? parent : focusReturn.window());
    dialog.setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("openDialog")
                                                         : QStringLiteral("saveDialog"));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The labels carry their own pattern lists; Qt must not add another.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = nameFiltersFrom(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first());
    showLabelsAsGiven(dialog, labelsFrom(filter));
    if (!proposal.isEmpty())
        dialog.selectFile(proposal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}
} // namespace

std::optional<QString> QtFileDialogs::showOpen(const QString &filter, const QString &proposal)
{
    return run(m_parent, QFileDialog::AcceptOpen, filter, proposal);
}

std::optional<QString> QtFileDialogs::showSave(const QString &filter, const QString &proposal)
{
    return run(m_parent, QFileDialog::AcceptSave, filter, proposal);
}
