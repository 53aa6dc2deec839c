// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
//
// A second thread makes the groups while this one writes those made before:
// the file takes about the time of its writes alone.
#include "tone/iq_tone.h"
#include "common/test_file.h"
#include "tone/tone_block.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qmt3642 {

namespace {

// Groups made per write: 320 KiB, enough for the stream to pass them to the
// file without copying them.
constexpr std::size_t groups_per_write = 16 * tone_block_groups;
static_assert(groups_per_write * iq_group_size >= test_file::output_stream::buffer_size);
constexpr std::size_t write_count = (iq_tone_group_count + groups_per_write - 1) / groups_per_write;

// Buffers made in turn by one thread and written in turn by another: write
// k uses buffer k % 3, made once write k - 3 is done.
class write_buffers {
public:
    // The bytes of write k, once made.
    const std::uint8_t* made(std::size_t k)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return made_ > k; });
        return bytes_[k % bytes_.size()].data();
    }
    // Write k is done; with `last`, no more will be.
    void written(std::size_t k, bool last = false)
    {
        {
            const std::lock_guard lock(mutex_);
            written_ = last ? write_count : k + 1;
        }
        changed_.notify_all();
    }
    // Makes the bytes of every write in turn, each as soon as its buffer is
    // free; stops when the writes stop.
    void make_all(const tone_context& tone)
    {
        for (std::size_t k = 0; k < write_count; ++k) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return written_ + bytes_.size() > k; });
                if (written_ == write_count) {
                    return;
                }
            }
            const std::size_t first = k * groups_per_write;
            tone_block(tone, first, std::min(groups_per_write, iq_tone_group_count - first),
                       bytes_[k % bytes_.size()].data());
            {
                const std::lock_guard lock(mutex_);
                made_ = k + 1;
            }
            changed_.notify_all();
        }
    }
private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t made_ = 0;
    std::size_t written_ = 0;
    std::array<std::array<std::uint8_t, groups_per_write * iq_group_size + tone_block_slack>, 3> bytes_;
};

write_buffers buffers;

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

int main()
{
    const auto prepare = [] { return make_tone_context(iq_tone_pi()); };
    const auto generate = [](const tone_context& tone, test_file::output_stream& out) {
        std::thread maker([&tone] { buffers.make_all(tone); });
        for (std::size_t k = 0; k < write_count; ++k) {
            const std::size_t count = std::min(groups_per_write, iq_tone_group_count - k * groups_per_write);
            out.write(buffers.made(k), count * iq_group_size);
            if (!out.good()) {
                buffers.written(k, true);
                break;
            }
            buffers.written(k);
        }
        maker.join();
    };
    return test_file::run(iq_tone_banner, prepare, generate);
}
