// An analysis driven alone, as a test or a fuzz target drives it: the
// bytes it is given kept in a stream history of its own, as the check
// keeps one for all its analyses (check/stream_history.h). The analysis
// itself only reads the check's history.
#pragma once

#include "check/core/stream_history.h"

#include <cstddef>
#include <cstdint>

namespace qmt3642 {

template <class Analysis>
class fed_alone : public Analysis {
public:
    using Analysis::Analysis;
    using Analysis::feed;
    // The next bytes, any sizes.
    void feed(const std::uint8_t* data, std::size_t size)
    {
        history_.feed(data, size, [this](const stream_view& view) { Analysis::feed(view); });
    }
    // The stream's first `bytes`, counted as read and unseen (only before
    // any feed), where the analysis takes them so.
    void skip(std::uint64_t bytes)
        requires requires(Analysis& analysis) { analysis.skip(bytes); }
    {
        Analysis::skip(bytes);
        history_.skip(bytes);
    }

private:
    stream_history history_{Analysis::look_back};
};

}  // namespace qmt3642
