/*
 * Describes the menu bar as one flat constant table, which Form1::createMenus() reads from top to
 * bottom. Position gives the structure: an entry belongs to the nearest Menu above it, or to a
 * submenu that is still open.
 */
#include "app/menutable.h"

namespace
{
using enum Command;
using K = MenuEntry::Kind;

// Fields left out at the end take their defaults, so titles and separators carry Command::None. An
// item without a shortcut needs the nullptr to keep its command in the fifth place. The names
// become object names, and those of the encoding items are looked up again by showEncoding(), so
// they must change in both places.
constexpr MenuEntry menus[] = {
    {K::Menu, "mnuFile", u"ﾌｧｲﾙ(&F)"},
    {K::Item, "mnuFileNew", u"新規作成(&N)", "Ctrl+N", New},
    {K::Item, "mnuFileOpen", u"開く(&O)", "Ctrl+O", Open},
    {K::Item, "mnuFileSave", u"名前を付けて保存(&U)", "Ctrl+U", SaveHtmFirst},
    {K::Item, "mnuFileOverwrite", u"上書き保存(&S)", "Ctrl+S", SaveInPlace},
    {K::Submenu, "mnuFileEncoding", u"文字コード(&C)"},
    {K::Choice, "mnuFileEncodingCp932", u"Shift_JIS (コードページ 932)(&S)", nullptr,
     EncodingCp932},
    {K::Choice, "mnuFileEncodingUtf8", u"UTF-8(&U)", nullptr, EncodingUtf8},
    {K::Choice, "mnuFileEncodingUtf8Bom", u"UTF-8 BOM 付き(&B)", nullptr, EncodingUtf8WithMark},
    {K::Choice, "mnuFileEncodingUtf16Le", u"UTF-16 LE BOM 付き(&L)", nullptr,
     EncodingUtf16LittleEndian},
    {K::Choice, "mnuFileEncodingUtf16Be", u"UTF-16 BE BOM 付き(&E)", nullptr,
     EncodingUtf16BigEndian},
    {K::SubmenuEnd, "mnuFileEncoding"},
    {K::Separator, "mnuEditSprite_1"},
    {K::Item, "mnuFileExit", u"終了(&E)", "Ctrl+E", Exit},
    {K::Separator, "mnuFileSprite3"},
    {K::Item, "mnuFileBrowser", u"ブラウザで確認(&B)", "Ctrl+B", ShowInBrowser},
    {K::Menu, "mnuEdit", u"編集(&K)"},
    {K::Item, "mnuEditCut", u"切り取り(&T)", "Ctrl+T", Cut},
    {K::Item, "mnuEditHaritsuke", u"貼り付け(&P)", "Ctrl+P", Paste},
    {K::Item, "mnuEditCopy", u"ｺﾋﾟｰ(&C)", "Ctrl+C", Copy},
    {K::Item, "mnuEditAll", u"全て選択(&A)", "Ctrl+A", SelectAll},
    {K::Separator, "mnuFileSprite"},
    {K::Item, "clipclear", u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞｸﾘｱ(&I)", "Ctrl+I", ClipboardViewer},
    {K::Separator, "mnuFileSprite2"},
    {K::Item, "editnow", u"現在時刻の挿入(&Z)", "Ctrl+Z", InsertTime},
    {K::Separator, "mnuEditFindSprite"},
    {K::Item, "mnuEditFind", u"検索(&F)...", "Ctrl+F", Find},
    {K::Item, "mnuEditFindNext", u"次を検索", "F3", FindNext},
    {K::Item, "mnuEditFindPrevious", u"前を検索", "Shift+F3", FindPrevious},
    {K::Item, "mnuEditReplace", u"置換(&R)...", "Ctrl+H", Replace},
    {K::Item, "mnuEditGotoLine", u"行へ移動(&G)...", "Ctrl+G", GotoLine},
    {K::Separator, "mnuEditCheckSprite"},
    {K::Item, "mnuEditCheck", u"HTMLのチェック(&H)...", "F7", CheckPage},
    {K::Menu, "mnuHelp", u"ﾍﾙﾌﾟ(&H)"},
    {K::Item, "mnuHelpSetti", u"設定(&D)", "Ctrl+D", Settings},
    {K::Check, "mnuHelpColour", u"色分け表示(&L)", nullptr, Colours},
    {K::Item, "mnuHelpVer", u"ﾊﾞｰｼﾞｮﾝ情報", nullptr, Version},
};
} // namespace

// The view stays valid for the whole run, because the table and the literals it points to have
// static storage.
std::span<const MenuEntry> mainWindowMenus()
{
    return menus;
}
