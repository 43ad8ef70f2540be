// The system's own Open and Save As dialogs, shown through IFileDialog with
// the window that had the keyboard as their owner.
#include "platform/filedialog.h"

#include "platform/messagebox.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <windows.h>

#include <shobjidl.h>

namespace
{
// Holds one COM reference and gives it up when the scope ends, on early returns too. Its `&`
// yields the address of the inner pointer, so a holder can be passed as an out parameter; it
// releases nothing first, so fill a holder once.
template <class T> struct Released {
    T *pointer = nullptr;
    ~Released()
    {
        if (pointer)
            pointer->Release();
    }
    T **operator&() { return &pointer; }
    T *operator->() const { return pointer; }
};

struct FileType {
    std::wstring label;
    std::wstring patterns;
};

// Pairs the parts in order. A label left without patterns is dropped: "A|*.a|B" splits into three
// parts and gives one type. An empty filter splits into one empty part and gives no type.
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
    // "*.*" passes the length and prefix tests, but the search from the third character finds its
    // star, so the result is empty.
    if (first.size() < 3 || first.compare(0, 2, L"*.") != 0 ||
        first.find_first_of(L"*?", 2) != std::wstring::npos)
        return {};
    return first.substr(2);
}

std::wstring nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Takes over a string that COM allocated: it is copied and then freed, so the caller must not use
// it afterwards. Null gives an empty string.
QString takeString(wchar_t *text)
{
    const QString taken = text ? QString::fromWCharArray(text) : QString();
    CoTaskMemFree(text);
    return taken;
}

// Empty for a null item and for one without a file system path, so callers test the path and see
// no error code.
QString pathOf(IShellItem *item)
{
    wchar_t *path = nullptr;
    return item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) ? takeString(path)
                                                                             : QString();
}

bool isRegisteredExtension(const QString &extension)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u'.' + extension).toStdWString().c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Wine's save dialog adds the chosen type's extension to a name typed with
// another one it knows, where Windows keeps the typed name. The name is taken
// at OK, when the typed text is still the dialog's.
class SaveNameKeeper final : public IFileDialogEvents
{
public:
    explicit SaveNameKeeper(const QList<FileType> &types) : m_types(types) {}

    QString chosen; // the typed name's path where the dialog's differs, or empty

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (id == IID_IUnknown || id == IID_IFileDialogEvents) {
            *object = static_cast<IFileDialogEvents *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // It lives on the caller's stack, beyond the dialog's hold on it.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    // S_OK lets the dialog close, where a failure code would keep it open. So when the names
    // cannot be read, the check is skipped and the user's choice still stands.
    HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog *dialog) override
    {
        Released<IShellItem> result;
        wchar_t *typed = nullptr;
        UINT type = 0;
        if (FAILED(dialog->GetResult(&result)) || FAILED(dialog->GetFileName(&typed)))
            return S_OK;
        const QString path = pathOf(result.pointer);
        const QString name = takeString(typed);
        dialog->GetFileTypeIndex(&type);
        // File type indexes count from 1, so index 2 reads m_types[1]. An index of 0 or one past
        // the list means no default extension.
        const QString extension =
            type >= 1 && type <= UINT(m_types.size())
                ? QString::fromStdWString(extensionOf(m_types[qsizetype(type) - 1]))
                : QString();
        const QString kept =
            keepTypedExtension(path, name, extension, [this](const QString &typedExtension) {
                // The filter's own types are asked first, ignoring case, then the registry.
                // extensionOf looks at a type's first pattern only, so with "*.htm;*.html" a typed
                // "HTM" matches here, while "html" is left to the registry.
                for (const FileType &fileType : m_types) {
                    if (QString::fromStdWString(extensionOf(fileType))
                            .compare(typedExtension, Qt::CaseInsensitive) == 0)
                        return true;
                }
                return isRegisteredExtension(typedExtension);
            });
        if (kept != path)
            chosen = QDir::fromNativeSeparators(kept);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog *, IShellItem *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog *, IShellItem *,
                                               FDE_SHAREVIOLATION_RESPONSE *) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog *, IShellItem *,
                                          FDE_OVERWRITE_RESPONSE *) override
    {
        return S_OK;
    }

private:
    const QList<FileType> &m_types;
    ULONG m_references = 1;
};
} // namespace

// Cancelling and failing both end in nullopt. A chosen path comes back with forward slashes,
// whether it is the dialog's own or the one SaveNameKeeper kept.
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
    // Added to the options the dialog already has, so its defaults stay. FOS_FORCEFILESYSTEM
    // limits the choice to items that have a path, which pathOf relies on.
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);
    // Windows' own titles: the programs of the system say them, not nothing.
    dialog->SetTitle(save ? L"名前を付けて保存" : L"開く");

    const QList<FileType> types = fileTypesFrom(filter);
    QList<COMDLG_FILTERSPEC> choices;
    // Each choice holds bare pointers into the strings of `types`, and the keeper below refers to
    // the same list, so `types` must stay alive and unchanged until the dialog is done.
    for (const FileType &type : types)
        choices.append(COMDLG_FILTERSPEC{type.label.c_str(), type.patterns.c_str()});
    if (!choices.isEmpty()) {
        dialog->SetFileTypes(UINT(choices.size()), choices.constData());
        dialog->SetFileTypeIndex(1);
        // Set before the dialog shows, it follows the type the user chooses.
        const std::wstring extension = extensionOf(types.first());
        if (save && !extension.empty())
            dialog->SetDefaultExtension(extension.c_str());
    }

    if (!proposal.isEmpty()) {
        const QFileInfo proposed(proposal);
        Released<IShellItem> folder;
        // "C:/site/a.html" is split into the folder "C:/site" and the name "a.html". When no item
        // can be made for the folder, the dialog picks its own starting place, and the name is
        // still filled in.
        if (SUCCEEDED(SHCreateItemFromParsingName(nativePath(proposed.absolutePath()).c_str(),
                                                  nullptr, IID_IShellItem,
                                                  reinterpret_cast<void **>(&folder))))
            dialog->SetFolder(folder.pointer);
        if (!proposed.fileName().isEmpty())
            dialog->SetFileName(proposed.fileName().toStdWString().c_str());
    }

    SaveNameKeeper keeper(types);
    DWORD cookie = 0;
    const bool advised = save && SUCCEEDED(dialog->Advise(&keeper, &cookie));
    const HWND ownerWindow = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    const HRESULT shown = dialog->Show(ownerWindow);
    // The keeper is declared after the dialog and so is destroyed before it. The dialog has to let
    // go of it here, ahead of every return below.
    if (advised)
        dialog->Unadvise(cookie);
    if (shown != S_OK)
        return std::nullopt;
    if (!keeper.chosen.isEmpty()) {
        // The dialog asked about its own name; the kept one is asked about
        // here, once the dialog is gone, and a "no" goes back to the dialog.
        if (!QFileInfo::exists(keeper.chosen) ||
            QtMessageBoxes(owner).show(QStringLiteral("%1 は既に存在します。\n上書きしますか?")
                                           .arg(QFileInfo(keeper.chosen).fileName()),
                                       msgbox::YesNoQuestion,
                                       QStringLiteral("名前を付けて保存の確認")) == msgbox::Yes)
            return keeper.chosen;
        // The kept path becomes the new proposal, so the user finds the typed name and folder
        // again. Each further "no" opens one more dialog in the same way.
        return showSystemFileDialog(owner, save, filter, keeper.chosen);
    }
    Released<IShellItem> result;
    if (FAILED(dialog->GetResult(&result)))
        return std::nullopt;
    const QString chosen = pathOf(result.pointer);
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::fromNativeSeparators(chosen);
}
