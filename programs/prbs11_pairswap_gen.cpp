// Writes "binary_file.bin": the PRBS11 pattern with each bit pair swapped inside the byte.
#include "prbs11_program.h"

int main()
{
    return prbs11_program(prbs11_pairswap_map);
}
