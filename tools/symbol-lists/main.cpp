// symbol-lists: writes the demo market symbol lists into a folder, leaving any list
// the folder already holds as it is.
//   symbol-lists <folder>
#include "tools/symbol-lists/SymbolLists.h"
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: symbol-lists <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const auto& [name, content] : symbollists::demoLists()) {
        const std::string path = folder + "/" + name;
        struct stat st{};
        if (stat(path.c_str(), &st) == 0) continue;
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), std::streamsize(content.size()));
        if (!out) {
            std::fprintf(stderr, "symbol-lists: cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    if (written) std::printf("Demo symbol lists: %d written to %s\n", written, folder.c_str());
    return 0;
}
