// quillon-list: which I2C buses this machine has, which of them are USB
// bridges or named buses the adapter library uses (and under which instance
// number), and why the others are left out.
#include "bus_list.h"
#include "system.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage(std::FILE *to) {
    std::fputs("Usage: quillon-list [--root DIR] | -h, --help | -V, --version\n"
               "\n"
               "Lists every I2C bus with its name, whether it is a bench bridge and its\n"
               "instance number, its GPIO chip, whether you may open it, and why a bus\n"
               "is left out; the buses named in /etc/quillon/buses and QUILLON_BUSES\n"
               "(entries separated by ';'); and known bridges plugged in without a bus.\n"
               "\n"
               "Exit status: 0 when you may open at least one bench bridge, 1 when not\n"
               "(or the list could not be written), 2 for a wrong argument.\n"
               "\n"
               "  --root DIR     read sys/ and dev/ under DIR instead of / (a copied tree)\n"
               "  -h, --help     print this help and exit\n"
               "  -V, --version  print the version of the LNC bench tools it belongs to\n",
               to);
}

} // namespace

int main(int argc, char **argv) {
    std::string root;
    // -h and -V as every program of the bench tools takes them; quillon-list
    // has nothing to tell verbosely, so -v is refused like any unknown option.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quillon-list " LNC_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        } else {
            std::fprintf(stderr, "quillon-list: unknown argument \"%s\"\n\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }
    quillon_linux::PosixSystem system(root);
    const quillon_linux::BusList list = quillon_linux::busList(system);
    std::fputs(list.text.c_str(), stdout);
    std::fflush(stdout);
    return std::ferror(stdout) || list.usableBridges == 0 ? 1 : 0;
}
