// write_floor BYTES: writes BYTES bytes from a buffer prepared in memory to
// "binary_file.bin" in 1 MiB writes. No program that has to compute its bytes
// can be faster, so the generators are measured as ratios to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_floor BYTES\n", stderr);
        return 2;
    }
    const unsigned long long total = std::strtoull(argv[1], nullptr, 10);
    std::vector<unsigned char> chunk(1 << 20);
    std::memset(chunk.data(), 0x5A, chunk.size());
    std::FILE* file = std::fopen("binary_file.bin", "w+b");
    if (file == nullptr) {
        return 1;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    for (unsigned long long left = total; left != 0;) {
        const std::size_t part = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        if (std::fwrite(chunk.data(), 1, part, file) != part) {
            return 1;
        }
        left -= part;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
