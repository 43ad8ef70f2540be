// quillnest-check: checks the HTML page on its standard input with libtidy and
// writes what tidy reports, one record a line, on its standard output. It runs
// in a process of its own so that whatever tidy does with a page cannot take
// the editor down with it; "checkrecords.h" describes the records.
//
//   quillnest-check [--memory-limit BYTES]
//
// Exit status: 0 checked, 3 out of its memory limit, 2 bad arguments.
#include <tidy.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLNEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLNEST_SANITIZED 1
#endif
#endif

namespace
{
constexpr int outOfMemoryStatus = 3;
constexpr unsigned long long progressStep = 256 * 1024;
// Room for the program itself beyond what tidy may take.
constexpr unsigned long long processSlack = 256ull * 1024 * 1024;

[[noreturn]] void outOfMemory()
{
    std::fputs("F\tmemory\n", stdout);
    std::fflush(stdout);
    std::_Exit(outOfMemoryStatus);
}

// The system's limit on the whole process: a backstop for anything that the
// allocator below does not see.
void limitProcess(unsigned long long bytes)
{
#ifdef _WIN32
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = SIZE_T(bytes);
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        AssignProcessToJobObject(job, GetCurrentProcess());
#elif !defined(QUILLNEST_SANITIZED)
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_AS, &limit);
#else
    // A sanitizer's shadow memory is address space far beyond any such limit:
    // the count below is the limit there.
    (void)bytes;
#endif
}

// Tidy's memory, counted against the limit the editor gave: a page that needs
// more ends the check with a clear report instead of a crash.
struct CountingAllocator {
    TidyAllocator base;
    unsigned long long used = 0;
    unsigned long long limit = 0;
};

struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
};

CountingAllocator &counting(TidyAllocator *self)
{
    return *reinterpret_cast<CountingAllocator *>(self);
}

void *TIDY_CALL countedAlloc(TidyAllocator *self, std::size_t bytes)
{
    CountingAllocator &allocator = counting(self);
    if (allocator.limit && allocator.used + bytes > allocator.limit)
        outOfMemory();
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header)
        outOfMemory();
    header->size = bytes;
    allocator.used += bytes;
    return header + 1;
}

void TIDY_CALL countedFree(TidyAllocator *self, void *block)
{
    if (!block)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    counting(self).used -= header->size;
    std::free(header);
}

void *TIDY_CALL countedRealloc(TidyAllocator *self, void *block, std::size_t bytes)
{
    if (!block)
        return countedAlloc(self, bytes);
    CountingAllocator &allocator = counting(self);
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    const std::size_t old = header->size;
    if (allocator.limit && allocator.used - old + bytes > allocator.limit)
        outOfMemory();
    auto *moved = static_cast<BlockHeader *>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (!moved)
        outOfMemory();
    moved->size = bytes;
    allocator.used = allocator.used - old + bytes;
    return moved + 1;
}

void TIDY_CALL countedPanic(TidyAllocator *, ctmbstr)
{
    outOfMemory();
}

const TidyAllocatorVtbl countingTable = {countedAlloc, countedRealloc, countedFree, countedPanic};

// Standard input a buffer at a time, with the count of bytes tidy has taken
// for the progress records.
struct Input {
    unsigned char buffer[64 * 1024];
    std::size_t position = 0;
    std::size_t length = 0;
    unsigned long long consumed = 0;
    unsigned long long nextReport = progressStep;
    bool ended = false;
    unsigned char pushed[8];
    int pushedCount = 0;
};

bool refill(Input &input)
{
    if (input.ended)
        return false;
    input.consumed += input.length;
    input.position = 0;
    input.length = std::fread(input.buffer, 1, sizeof input.buffer, stdin);
    if (input.consumed >= input.nextReport) {
        std::printf("P\t%llu\n", input.consumed);
        std::fflush(stdout);
        input.nextReport = input.consumed + progressStep;
    }
    if (input.length == 0)
        input.ended = true;
    return input.length > 0;
}

int TIDY_CALL getByte(void *data)
{
    Input &input = *static_cast<Input *>(data);
    if (input.pushedCount > 0)
        return input.pushed[--input.pushedCount];
    if (input.position == input.length && !refill(input))
        return int(EndOfStream);
    return input.buffer[input.position++];
}

void TIDY_CALL ungetByte(void *data, byte value)
{
    Input &input = *static_cast<Input *>(data);
    if (input.pushedCount < int(sizeof input.pushed))
        input.pushed[input.pushedCount++] = value;
}

Bool TIDY_CALL atEnd(void *data)
{
    Input &input = *static_cast<Input *>(data);
    if (input.pushedCount > 0 || input.position < input.length)
        return no;
    return refill(input) ? no : yes;
}

// A field of a record: tabs, line breaks and backslashes escaped.
void putField(const char *text)
{
    std::putchar('\t');
    for (const char *at = text ? text : ""; *at; ++at) {
        switch (*at) {
        case '\\':
            std::fputs("\\\\", stdout);
            break;
        case '\t':
            std::fputs("\\t", stdout);
            break;
        case '\n':
            std::fputs("\\n", stdout);
            break;
        case '\r':
            std::fputs("\\r", stdout);
            break;
        default:
            std::putchar(*at);
        }
    }
}

const char *levelName(TidyReportLevel level)
{
    switch (level) {
    case TidyWarning:
    case TidyAccess:
        return "warning";
    case TidyError:
    case TidyBadDocument:
    case TidyFatal:
        return "error";
    default:
        return nullptr;
    }
}

Bool TIDY_CALL takeMessage(TidyMessage message)
{
    const char *level = levelName(tidyGetMessageLevel(message));
    if (!level)
        return no;
    std::printf("M\t%s\t%d\t%d", level, tidyGetMessageLine(message), tidyGetMessageColumn(message));
    putField(tidyGetMessageKey(message));
    putField(tidyGetMessageDefault(message));
    for (TidyIterator at = tidyGetMessageArguments(message); at;) {
        TidyMessageArgument argument = tidyGetNextMessageArgument(message, &at);
        char number[32];
        switch (tidyGetArgType(message, &argument)) {
        case tidyFormatType_STRING:
            putField(tidyGetArgValueString(message, &argument));
            break;
        case tidyFormatType_INT:
            std::snprintf(number, sizeof number, "%d", tidyGetArgValueInt(message, &argument));
            putField(number);
            break;
        case tidyFormatType_UINT:
            std::snprintf(number, sizeof number, "%u", tidyGetArgValueUInt(message, &argument));
            putField(number);
            break;
        case tidyFormatType_DOUBLE:
            std::snprintf(number, sizeof number, "%g", tidyGetArgValueDouble(message, &argument));
            putField(number);
            break;
        default:
            putField("");
        }
    }
    std::putchar('\n');
    return no; // nothing of tidy's own output
}
} // namespace

int main(int argc, char **argv)
{
    unsigned long long memoryLimit = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0 && i + 1 < argc) {
            memoryLimit = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--memory-limit BYTES] < page.html\n", argv[0]);
            return 2;
        }
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    static char outputBuffer[64 * 1024];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    if (memoryLimit)
        limitProcess(memoryLimit + processSlack);

    static CountingAllocator allocator;
    allocator.base.vtbl = &countingTable;
    allocator.limit = memoryLimit;
    TidyDoc document = tidyCreateWithAllocator(&allocator.base);
    tidyOptSetBool(document, TidyQuiet, yes);
    tidyOptSetBool(document, TidyShowWarnings, yes);
    tidyOptSetBool(document, TidyShowMarkup, no);
    tidySetInCharEncoding(document, "utf8");
    tidySetMessageCallback(document, takeMessage);

    static Input input;
    TidyInputSource source;
    tidyInitSource(&source, &input, getByte, ungetByte, atEnd);
    // What `tidy -e` runs: the parse, the repairs and the diagnostics each report.
    int status = tidyParseSource(document, &source);
    if (status >= 0)
        status = tidyCleanAndRepair(document);
    if (status >= 0)
        tidyRunDiagnostics(document);
    std::fputs("D\n", stdout);
    std::fflush(stdout);
    // The process ends anyway: the tree needs no freeing.
    std::_Exit(0);
}
