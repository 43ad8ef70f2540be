#pragma once

#include "platform/clipboard.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Message boxes answered from a script; every box shown is recorded.
class ScriptedMessageBoxes : public MessageBoxes
{
public:
    struct Shown {
        QString text;
        int style;
        QString title;
    };

    QList<int> answers; // taken from the front; an empty script answers OK
    QList<Shown> shown;

    int show(const QString &text, int style, const QString &title) override
    {
        shown.append({text, style, title});
        return answers.isEmpty() ? msgbox::Ok : answers.takeFirst();
    }
};

// File dialogs answered from a script: a path, or nothing for a cancel.
class ScriptedFileDialogs : public FileDialogs
{
public:
    struct Shown {
        bool save;
        QString filter;
        QString proposal;
    };

    QList<std::optional<QString>> answers; // an empty script cancels
    QList<Shown> shown;

    std::optional<QString> showOpen(const QString &filter, const QString &proposal) override
    {
        return answer(false, filter, proposal);
    }
    std::optional<QString> showSave(const QString &filter, const QString &proposal) override
    {
        return answer(true, filter, proposal);
    }

private:
    std::optional<QString> answer(bool save, const QString &filter, const QString &proposal)
    {
        shown.append({save, filter, proposal});
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
};

// A clipboard in memory that counts how often it was emptied.
class FakeClipboard : public Clipboard
{
public:
    QString content;
    bool holdsText = false;
    int clears = 0;

    void clear() override
    {
        content.clear();
        holdsText = false;
        ++clears;
    }
    void setText(const QString &text) override
    {
        content = text;
        holdsText = true;
    }
    QString text() const override { return holdsText ? content : QString(); }
};
