#include "app/startup.h"

#include "editor/editorboxaccessible.h"
#include "platform/filenames.h"
#include "platform/handover.h"
#include "platform/keyrepeat.h"
#include "platform/messagebox.h"
#include "platform/singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#ifndef Q_OS_WIN
#include <climits>
#include <unistd.h>
#endif

SecondCopy meetRunningCopy(const SingleInstance &instance, const QString &file,
                           MessageBoxes &messageBoxes)
{
    if (!instance.anotherCopyRuns())
        return SecondCopy::None;
    const HandOverResult handed =
        file.isEmpty() ? HandOverResult::NoCopyListens : handOverFile(instance, file);
    if (handed == HandOverResult::Delivered)
        return SecondCopy::HandedOver;
    if (handed == HandOverResult::HandedBack) {
        // The running copy is closing: the file would open nowhere.
        messageBoxes.show(QStringLiteral("「%1」を開けませんでした。\n"
                                         "開いているウィンドウが閉じるところです。")
                              .arg(QDir::toNativeSeparators(file)),
                          msgbox::OkExclamation, QStringLiteral("エラー"));
        return SecondCopy::Refused;
    }
    messageBoxes.show(QStringLiteral("このアプリケーションはすでに開かれています。"),
                      msgbox::OkExclamation, QStringLiteral("ロードエラー"));
    return SecondCopy::Refused;
}

QStringList commandLine(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // Windows gives the command line in UTF-16 already.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(filenames::fromNative(QByteArray(argv[i])));
    return arguments;
#endif
}

QString fileArgument(const QStringList &arguments)
{
    // Whatever the argument looks like, it is a file's name, never an option.
    const QString given = arguments.value(1);
    if (given.isEmpty())
        return {};
#ifdef Q_OS_WIN
    return QFileInfo(given).absoluteFilePath();
#else
    // By hand: QFileInfo would lose the bytes of a name that is not UTF-8.
    if (QDir::isAbsolutePath(given))
        return QDir::cleanPath(given);
    QByteArray folder(PATH_MAX, Qt::Uninitialized);
    if (!getcwd(folder.data(), folder.size()))
        return QFileInfo(given).absoluteFilePath();
    folder.truncate(qstrlen(folder.constData()));
    return QDir::cleanPath(filenames::fromNative(folder) + u'/' + given);
#endif
}

QStringList japaneseFontFamilies()
{
    // The layout was designed for the first; the others have close metrics:
    // the gothics a Linux desktop has, then those of a Windows without the
    // Japanese supplemental fonts.
    return {QStringLiteral("ＭＳ Ｐゴシック"),  QStringLiteral("MS PGothic"),
            QStringLiteral("IPAPGothic"),       QStringLiteral("IPAGothic"),
            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
            QStringLiteral("Yu Gothic UI"),     QStringLiteral("Meiryo UI")};
}

void prepareApplication(QApplication &application)
{
    // The interface is Japanese whatever the locale, so Qt's own strings are too.
    auto *translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    QFont font = QApplication::font();
    font.setFamilies(japaneseFontFamilies());
    font.setPointSize(9);
    QApplication::setFont(font);
    installEditorBoxAccessibility();
#ifdef Q_OS_WIN
    installKeyRepeatText(application);
#endif
}
