// The system's own Open and Save As dialogs, shown through IFileDialog with
// the window that had the keyboard as their owner.
#include "platform/filedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <windows.h>

#include <shobjidl.h>

namespace
{
template <class T> struct Released {
    T *pointer = nullptr;
    ~Released()
    {
        if (pointer)
            pointer->Release();
    }
    T **operator&() { return &pointer; }
    T *operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
};

struct FileType {
    std::wstring label;
    std::wstring patterns;
};

QList<FileType> fileTypesFrom(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QList<FileType> types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        types.append({parts[i].toStdWString(), parts[i + 1].toStdWString()});
    return types;
}

// "htm" of "*.htm;*.html": the extension a name typed without one is given.
std::wstring extensionOf(const FileType &type)
{
    const std::wstring first = type.patterns.substr(0, type.patterns.find(L';'));
    if (first.size() < 3 || first.compare(0, 2, L"*.") != 0 ||
        first.find_first_of(L"*?", 2) != std::wstring::npos)
        return {};
    return first.substr(2);
}

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

std::optional<QString> showSystemFileDialog(QWidget *owner, bool save, const QString &filter,
                                            const QString &proposal)
{
    Released<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                reinterpret_cast<void **>(&dialog))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);
    // Windows' own titles: the programs of the system say them, not nothing.
    dialog->SetTitle(save ? L"名前を付けて保存" : L"開く");

    const QList<FileType> types = fileTypesFrom(filter);
    QList<COMDLG_FILTERSPEC> specs;
    for (const FileType &type : types)
        specs.append(COMDLG_FILTERSPEC{type.label.c_str(), type.patterns.c_str()});
    if (!specs.isEmpty()) {
        dialog->SetFileTypes(UINT(specs.size()), specs.constData());
        dialog->SetFileTypeIndex(1);
        // Set before the dialog shows, it follows the type the user chooses.
        const std::wstring extension = extensionOf(types.first());
        if (save && !extension.empty())
            dialog->SetDefaultExtension(extension.c_str());
    }

    if (!proposal.isEmpty()) {
        const QFileInfo proposed(proposal);
        Released<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(nativePath(proposed.absolutePath()).c_str(),
                                                  nullptr, IID_IShellItem,
                                                  reinterpret_cast<void **>(&folder))))
            dialog->SetFolder(folder.pointer);
        if (!proposed.fileName().isEmpty())
            dialog->SetFileName(proposed.fileName().toStdWString().c_str());
    }

    const HWND ownerWindow = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    if (dialog->Show(ownerWindow) != S_OK)
        return std::nullopt;
    Released<IShellItem> result;
    wchar_t *path = nullptr;
    if (FAILED(dialog->GetResult(&result)) ||
        FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return std::nullopt;
    const QString chosen = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return chosen;
}
