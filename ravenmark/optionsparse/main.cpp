// optionsparse: the options window's reader of the service's table, in a process of
// its own so that the window can end it at once whatever the page makes the parser
// do. It reads the service's whole answer on its standard input (UTF-8), cuts the
// table out of it, takes the quote links out and makes the blue dark blue
// (OptionsTableSection), reads the table into the tree and writes the tree's sheets
// on its standard output (fncOptions: WriteOptionsSheets). Before it reads, it limits its own processor time
// (--cpu-seconds) and address space (--memory-bytes), and asks to be ended with the
// program that started it.
//   exit 0: the sheets written; 2: wrong arguments; 3: the answer is larger than it
//   takes. A parse past its limits ends by the system's signal.
#include "ravenmark/analysis/fncOptions.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define GLB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLB_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The largest answer taken: a 2 MB answer's text as UTF-8, with room.
constexpr size_t kMostAnswerBytes = 8u * 1024 * 1024;

void limit(int resource, rlim_t value)
{
    rlimit l{value, value};
    if (resource == RLIMIT_CPU) l.rlim_max = value + 1;   // SIGXCPU first, then the kill
    setrlimit(resource, &l);
}

bool writeAll(const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    long cpuSeconds = 4;
    long long memoryBytes = 512LL * 1024 * 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return 2;
        if (a == "--cpu-seconds") cpuSeconds = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--memory-bytes") memoryBytes = std::strtoll(argv[++i], nullptr, 10);
        else return 2;
    }
    if (cpuSeconds > 0) limit(RLIMIT_CPU, rlim_t(cpuSeconds));
#ifndef GLB_ADDRESS_SANITIZER
    // (The address sanitizer's shadow memory takes terabytes of address space.)
    if (memoryBytes > 0) limit(RLIMIT_AS, rlim_t(memoryBytes));
#endif
    limit(RLIMIT_CORE, 0);

    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
        if (answer.size() > kMostAnswerBytes) _exit(3);
    }
    bool found = false;
    const QString section =
        rk::OptionsTableSection(QString::fromUtf8(answer.data(), qsizetype(answer.size())), &found);
    const rk::OptionsTree tree = rk::ReadOptionsTree(section);
    const QByteArray sheets = rk::WriteOptionsSheets(tree);
    // Ends here: nothing is left to clean up that the end of the process does not
    // (and a leak check at exit would only change the status).
    _exit(writeAll(sheets.constData(), size_t(sheets.size())) ? 0 : 1);
}
