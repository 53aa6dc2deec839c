// The body shared by the two PRBS11 programs, which differ only in bit map.
#pragma once

#include "prbs11/prbs11.h"
#include "common/test_file.h"

namespace qmt3642 {

// Eight periods of the sequence fill exactly 2047 bytes, so the packing is
// done once, into the block the file repeats, and the output loop only reads
// that block and passes its bytes to the stream one by one.
inline int prbs11_program(const prbs11_bit_map& map)
{
    const auto prepare = [&map] { return prbs11_byte_block(prbs11_build_sequence(), map); };
    const auto generate = [](const prbs11_block& block, test_file::output_stream& out) {
        std::size_t position = 0;
        for (std::size_t n = 0; n < prbs11_file_length; ++n) {
            out.put(block[position]);
            position = position == prbs11_period - 1 ? 0 : position + 1;
        }
    };
    return test_file::run(prbs11_banner, prepare, generate);
}

}  // namespace qmt3642
