// Writes test_file_check's bash completion script to the file it is given:
// run by the build, so that the script holds the options of the table.
#include "programs/check_completion.h"

#include <cstdio>
#include <fstream>

using namespace qmt3642;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: test_file_check_completion OUTPUT\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << check_bash_completion();
    out.close();
    if (!out) {
        std::fprintf(stderr, "test_file_check_completion: %s was not written\n", argv[1]);
        return 1;
    }
    return 0;
}
