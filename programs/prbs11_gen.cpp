// Writes "binary_file.bin": the PRBS11 pattern, first bit in the most significant bit.
#include "programs/prbs11_program.h"

using namespace qmt3642;

int main()
{
    return prbs11_program(prbs11_straight_map);
}
