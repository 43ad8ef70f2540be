#pragma once

#include <QString>

class QWidget;

// The forms runtime's message box: text, style and title in, answer out.
namespace msgbox
{

enum Style : int {
    OkOnly = 0,
    OkExclamation = 48,
    YesNoCancelQuestion = 35,
    YesNoQuestion = 36,
    // No style of the forms runtime has these buttons: "上書き",
    // "名前を付けて保存" and "キャンセル", with the warning icon.
    OverwriteSaveAsCancelWarning = 1048,
};

enum Answer : int {
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
    // The answers of OverwriteSaveAsCancelWarning besides Cancel.
    Overwrite = 101,
    SaveAs = 102,
};

} // namespace msgbox

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual int show(const QString &text, int style, const QString &title) = 0;
};

// The real message box, a QMessageBox with Japanese button texts.
class QtMessageBoxes : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget *parent = nullptr) : m_parent(parent) {}
    int show(const QString &text, int style, const QString &title) override;

private:
    QWidget *m_parent;
};
