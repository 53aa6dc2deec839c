// Writes "binary_file.bin": the PRBS11 pattern with each bit pair swapped inside the byte.
#include "programs/prbs11_program.h"

using namespace qmt3642;

int main()
{
    return prbs11_program(prbs11_pairswap_map);
}
