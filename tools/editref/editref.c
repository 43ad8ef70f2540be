/* The Windows multi-line text box on its own, for comparing the editor box
 * with it. A driver writes commands to DIR\cmd.txt; every 30 ms the program
 * runs a command block it has not run yet and answers in DIR\out.txt:
 *
 *   seq N         the block's number, echoed in the answer
 *   text T        replaces the text (T escaped: \r \n \t \\ \uXXXX)
 *   sel A C       EM_SETSEL with anchor A and caret C
 *   pos P...      answers each position's screen point (x y of its top-left)
 *   dump          answers the selection, the caret and the text
 *
 * Keys and clicks come from outside (xdotool), as from a user.
 * Build: x86_64-w64-mingw32-gcc-posix -municode -mwindows editref.c -o editref.exe
 */
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static HWND window;
static HWND edit;
static wchar_t commandPath[MAX_PATH];
static wchar_t answerPath[MAX_PATH];
static wchar_t answerTemp[MAX_PATH];
static wchar_t fontName[LF_FACESIZE];
/* Number of the block run last. The command file stays in place after a run, so this keeps the
   timer from running it again. A new block needs a different number, not a larger one; -1 is taken
   from the start. */
static long lastSequence = -1;

/* Returns the file, read as UTF-8, as a terminated wide string that the caller frees, or NULL if
   it cannot be opened. An empty file gives an empty string. */
static wchar_t *readFile(const wchar_t *path)
{
    /* Sharing everything lets the driver write, replace or delete the file while it is open here. */
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    DWORD size = GetFileSize(file, NULL);
    char *bytes = malloc(size + 1);
    DWORD got = 0;
    ReadFile(file, bytes, size, &got, NULL);
    CloseHandle(file);
    bytes[got] = 0;
    /* The first call only measures. Given an explicit byte count, the conversion adds no
       terminator, hence the extra unit and the zero set below. */
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)got, NULL, 0);
    wchar_t *text = malloc((units + 1) * sizeof(wchar_t));
    MultiByteToWideChar(CP_UTF8, 0, bytes, (int)got, text, units);
    text[units] = 0;
    free(bytes);
    return text;
}

/* The answer grows in one buffer and replaces the old one whole, so that the
 * driver never reads half of it. */
static wchar_t *answer;
/* Units in use, without the terminator; answerRoom counts the units allocated. */
static size_t answerLength;
static size_t answerRoom;

static void put(const wchar_t *text, size_t length)
{
    /* Room for the terminator is counted in. With 10 units used and room for 12, adding 5 needs
       16, so the room becomes 32. Doubling keeps the single-character calls of putEscaped() from
       reallocating each time. */
    if (answerLength + length + 1 > answerRoom) {
        answerRoom = (answerLength + length + 1) * 2;
        answer = realloc(answer, answerRoom * sizeof(wchar_t));
    }
    memcpy(answer + answerLength, text, length * sizeof(wchar_t));
    answerLength += length;
    answer[answerLength] = 0;
}

/* For short formatted pieces, which must fit in 255 units; text of any length goes through put(). */
static void putf(const wchar_t *format, ...)
{
    wchar_t line[256];
    va_list args;
    va_start(args, format);
    int length = _vsnwprintf(line, 255, format, args);
    va_end(args);
    put(line, length);
}

static void putEscaped(const wchar_t *text, int length)
{
    for (int i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c == L'\r')
            put(L"\\r", 2);
        else if (c == L'\n')
            put(L"\\n", 2);
        else if (c == L'\t')
            put(L"\\t", 2);
        else if (c == L'\\')
            put(L"\\\\", 2);
        else if (c < 0x20)
            putf(L"\\u%04x", c);
        else
            put(&c, 1);
    }
}

static void writeAnswer(void)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, answer, (int)answerLength, NULL, 0, NULL, NULL);
    char *utf8 = malloc(bytes + 1);
    WideCharToMultiByte(CP_UTF8, 0, answer, (int)answerLength, utf8, bytes, NULL, NULL);
    HANDLE file = CreateFileW(answerTemp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, utf8, bytes, &written, NULL);
    CloseHandle(file);
    free(utf8);
    /* The temporary file is opened without sharing, so it has to be closed before this rename. */
    MoveFileExW(answerTemp, answerPath, MOVEFILE_REPLACE_EXISTING);
}

/* Decodes the units from "from" up to but not including "to"; the caller frees the result. A
   backslash that is the very last unit stands for itself. */
static wchar_t *unescape(const wchar_t *from, const wchar_t *to)
{
    /* No escape decodes to more units than it takes up, so the length of the input is enough. */
    wchar_t *text = malloc((to - from + 1) * sizeof(wchar_t));
    size_t n = 0;
    while (from < to) {
        if (*from == L'\\' && from + 1 < to) {
            wchar_t e = from[1];
            from += 2;
            if (e == L'r')
                text[n++] = L'\r';
            else if (e == L'n')
                text[n++] = L'\n';
            else if (e == L't')
                text[n++] = L'\t';
            else if (e == L'u' && from + 4 <= to) {
                wchar_t hex[5] = {from[0], from[1], from[2], from[3], 0};
                text[n++] = (wchar_t)wcstol(hex, NULL, 16);
                from += 4;
            } else
                text[n++] = e;
        } else {
            text[n++] = *from++;
        }
    }
    text[n] = 0;
    return text;
}

/* EM_GETSEL reports the lower position first whichever way the selection was made, so it does not
   say at which end the caret stands. */
static int caretPosition(void)
{
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    if (start == end)
        return (int)start;
    /* The caret stands at one end of the selection; its pixel place tells which. */
    POINT caret;
    GetCaretPos(&caret);
    LRESULT atStart = SendMessageW(edit, EM_POSFROMCHAR, start, 0);
    LRESULT atEnd = SendMessageW(edit, EM_POSFROMCHAR, end, 0);
    if (atEnd == -1)
        return (int)end;
    /* Both points are in the box's client area. The casts to short keep the sign of places
       scrolled out above or to the left. With the caret at 40,16, the start at 8,0 and the end at
       40,16, the distances are 48 and 0, so the end is chosen. */
    int dxStart = abs(caret.x - (short)LOWORD(atStart)) + abs(caret.y - (short)HIWORD(atStart));
    int dxEnd = abs(caret.x - (short)LOWORD(atEnd)) + abs(caret.y - (short)HIWORD(atEnd));
    return dxEnd <= dxStart ? (int)end : (int)start;
}

static void dump(void)
{
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    int caret = caretPosition();
    /* The anchor is the end where the caret is not: a selection from 2 to 5 with the caret at 2 is
       answered as "sel 5 2". With nothing selected both are the same. */
    int anchor = caret == (int)start ? (int)end : (int)start;
    putf(L"sel %d %d\n", anchor, caret);
    int length = GetWindowTextLengthW(edit);
    wchar_t *text = malloc((length + 1) * sizeof(wchar_t));
    GetWindowTextW(edit, text, length + 1);
    put(L"text ", 5);
    putEscaped(text, length);
    put(L"\n", 1);
    free(text);
    /* Index of the first line in view, from which the driver can tell how far the box has
       scrolled. */
    putf(L"top %d\n", (int)SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
}

static void positions(const wchar_t *list)
{
    put(L"pos", 3);
    while (*list) {
        wchar_t *next;
        long p = wcstol(list, &next, 10);
        /* No number was read: the list has ended or holds something else. */
        if (next == list)
            break;
        list = next;
        LRESULT at = SendMessageW(edit, EM_POSFROMCHAR, p, 0);
        POINT point = {(short)LOWORD(at), (short)HIWORD(at)};
        if (at == -1) {
            /* The end of the text answers -1: the point after the last character. */
            LRESULT before = SendMessageW(edit, EM_POSFROMCHAR, p - 1, 0);
            HDC dc = GetDC(edit);
            /* A fresh DC carries the system's default font, so the box's own font must be selected
               for the width to match what is drawn. */
            HFONT old = SelectObject(dc, (HFONT)SendMessageW(edit, WM_GETFONT, 0, 0));
            wchar_t last = 0;
            int length = GetWindowTextLengthW(edit);
            wchar_t *text = malloc((length + 1) * sizeof(wchar_t));
            GetWindowTextW(edit, text, length + 1);
            if (p >= 1 && p <= length)
                last = text[p - 1];
            SIZE size = {0, 0};
            GetTextExtentPoint32W(dc, &last, 1, &size);
            SelectObject(dc, old);
            ReleaseDC(edit, dc);
            free(text);
            /* If the last character starts at x 32 and is 8 wide, the end of the text is at x 40
               on the same line. */
            point.x = (short)LOWORD(before) + size.cx;
            point.y = (short)HIWORD(before);
        }
        ClientToScreen(edit, &point);
        putf(L" %ld:%ld,%ld", p, point.x, point.y);
    }
    put(L"\n", 1);
}

/* Runs on each timer tick. All commands of a block are carried out in order before the answer is
   written, so an answer with the block's number means that the block is finished. */
static void runCommands(void)
{
    wchar_t *commands = readFile(commandPath);
    if (!commands)
        return;
    long sequence = -1;
    /* A file that does not begin with a sequence number is left alone until a later tick. */
    if (swscanf(commands, L"seq %ld", &sequence) != 1 || sequence == lastSequence) {
        free(commands);
        return;
    }
    lastSequence = sequence;
    answerLength = 0;
    putf(L"seq %ld\nfont %ls\n", sequence, fontName);
    /* Starts at the top again: the seq line matches no command and is passed over. */
    for (wchar_t *line = commands; *line;) {
        wchar_t *end = wcschr(line, L'\n');
        if (!end)
            end = line + wcslen(line);
        wchar_t *stop = end;
        if (stop > line && stop[-1] == L'\r')
            --stop;
        /* A bare "text", with or without a space or \r after it, empties the box. */
        if (wcsncmp(line, L"text ", 5) == 0 || wcsncmp(line, L"text\r", 5) == 0 ||
            (stop - line == 4 && wcsncmp(line, L"text", 4) == 0)) {
            wchar_t *text = unescape(line + (stop - line > 4 ? 5 : 4), stop);
            SetWindowTextW(edit, text);
            free(text);
            SetFocus(edit);
        } else if (wcsncmp(line, L"sel ", 4) == 0) {
            int anchor = 0, caret = 0;
            swscanf(line + 4, L"%d %d", &anchor, &caret);
            SendMessageW(edit, EM_SETSEL, anchor, caret);
            /* EM_SETSEL does not scroll by itself; this brings the caret into view. */
            SendMessageW(edit, EM_SCROLLCARET, 0, 0);
        } else if (wcsncmp(line, L"pos ", 4) == 0) {
            /* wcstol skips line breaks as white space, so the list is cut off at the end of its
               line. The unit must be put back, since it may be the \n by which the loop finds the
               next line. */
            wchar_t saved = *stop;
            *stop = 0;
            positions(line + 4);
            *stop = saved;
        } else if (wcsncmp(line, L"dump", 4) == 0) {
            dump();
        }
        line = *end ? end + 1 : end;
    }
    free(commands);
    writeAnswer();
}

static int CALLBACK fontFound(const LOGFONTW *font, const TEXTMETRICW *metric, DWORD type, LPARAM found)
{
    (void)font;
    (void)metric;
    (void)type;
    *(BOOL *)found = TRUE;
    /* Zero ends the enumeration; one match is enough. */
    return 0;
}

static BOOL hasFont(const wchar_t *name)
{
    LOGFONTW wanted = {0};
    /* With this charset and a face name, the enumeration covers that face in every character set
       it has. */
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, name, LF_FACESIZE - 1);
    BOOL found = FALSE;
    HDC dc = GetDC(NULL);
    EnumFontFamiliesExW(dc, &wanted, fontFound, (LPARAM)&found, 0);
    ReleaseDC(NULL, dc);
    return found;
}

static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        MoveWindow(edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        /* Passes the focus on to the box, so that keys sent to the window reach it. */
        SetFocus(edit);
        return 0;
    /* Ticks arrive on the thread that also handles keys and clicks, so the shared buffers need no
       lock. */
    case WM_TIMER:
        runCommands();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

/* Takes the directory, the width and the height as optional arguments, by default the current
   directory, 400 and 300. */
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show)
{
    (void)previous;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t *dir = argc > 1 ? argv[1] : L".";
    int width = argc > 2 ? _wtoi(argv[2]) : 400;
    int height = argc > 3 ? _wtoi(argv[3]) : 300;
    _snwprintf(commandPath, MAX_PATH, L"%ls\\cmd.txt", dir);
    _snwprintf(answerPath, MAX_PATH, L"%ls\\out.txt", dir);
    _snwprintf(answerTemp, MAX_PATH, L"%ls\\out.tmp", dir);
    (void)commandLine;

    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.lpszClassName = L"editref";
    RegisterClassW(&windowClass);
    /* Grown by the borders and title bar, so that the client area, and with it the box, gets the
       size asked for. */
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowW(L"editref", L"editref", WS_OVERLAPPEDWINDOW, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, NULL, NULL, instance, NULL);
    edit = CreateWindowW(L"EDIT", L"",
                         WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                             ES_NOHIDESEL | ES_WANTRETURN,
                         0, 0, width, height, window, NULL, instance, NULL);
    /* 11.25 pt; the Japanese gothic that is there when MS PGothic is not. */
    const wchar_t *faces[] = {L"\xff2d\xff33 \xff30\x30b4\x30b7\x30c3\x30af", L"IPAPGothic",
                              L"IPAGothic"};
    /* Stays the choice if none of the faces is installed; Windows then substitutes a font, while
       the answer still names this one. */
    wcscpy(fontName, faces[0]);
    for (size_t i = 0; i < sizeof faces / sizeof *faces; ++i) {
        if (hasFont(faces[i])) {
            wcscpy(fontName, faces[i]);
            break;
        }
    }
    HDC dc = GetDC(NULL);
    /* In hundredths of a point, 7200 to the inch: at 96 dpi, 1125 * 96 / 7200 is 15. The minus
       sign asks for that character height instead of a cell height. */
    int pixels = -MulDiv(1125, GetDeviceCaps(dc, LOGPIXELSY), 7200);
    ReleaseDC(NULL, dc);
    HFONT font = CreateFontW(pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, fontName);
    SendMessageW(edit, WM_SETFONT, (WPARAM)font, TRUE);
    ShowWindow(window, show);
    SetFocus(edit);
    /* Started last, so the first block finds the box with its font and size set. */
    SetTimer(window, 1, 30, NULL);
    MSG message;
    /* Ends on WM_QUIT, which gives 0, and on an error, which gives -1. */
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
