// One shape for every analysis of a stream: fed the stream's blocks in
// order while it can still be what the stream is, then asked for its
// result, which it puts in its own field of the check's result (a plain
// struct of the analysis's folder). The check (file_check.cpp) is a loop
// over these; the one rule between them is the tone file's gate, told by
// the analyses to each other through the block (stream_block below).
//
// The analyses themselves, each with its own folder for its work, are
// adapted to this interface in analyses.h, and registered there once.
//
// The history. The stream's recent bytes are kept once, by the check
// (stream_history.h), for every analysis: each says how many bytes before a
// block it may read again (look_back()), and the history keeps the largest
// of these, so that a block's view (stream_block::history) holds in one
// piece of memory the block and at least that many bytes before it (from
// the stream's start, near it). The caller's pieces may be of any size:
// the history cuts them into blocks of at most stream_history::block_limit,
// so its memory is the largest look-back and a few blocks. Today's figures:
// the file comparison and the measurement read the block alone (0); the
// PRBS analysis 328 bytes (a passing row's look at the 320 bytes up to it,
// and the tracker's last partial word); the tone capture 10,581 bytes (its
// look-back varies, from where the wrong groups began while it places a
// window of tone_window_groups groups afresh, and this is the bound it
// keeps: the window, a group of bit offset, and the 64 groups and 20 bits a
// place nearby reads before the place it goes back to). An analysis keeps
// only its own state: a view is valid until the history is fed again (the
// PRBS analysis, which may be held back, keeps the few bytes after its last
// whole word itself).
#pragma once

#include "check/result/check_result.h"
#include "check/core/stream_history.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

struct stream_block {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // The stream's recent bytes, up to the block's end: the block, and at
    // least the largest look_back() of the analyses before it.
    stream_view history;
    // The one rule between the analyses, as what earlier analyses say of
    // the block to later ones (stream_analysis::mark). While the stream is
    // exactly the tone file so far (the file comparison says so), the PRBS
    // search skips it and the tone capture counts it without comparing; if
    // the stream stays the tone file to its end, that is the verdict. Once
    // the tone capture has placed the tone (it says so), the stream is a
    // tone capture (or a file), and the PRBS search is held back for good.
    bool tone_file_so_far = false;
    bool tone_placed = false;

    std::uint64_t start() const { return history.end - size; }
};

class stream_analysis {
public:
    virtual ~stream_analysis() = default;
    // How many bytes before a block it may read again (through its history).
    virtual std::size_t look_back() const { return 0; }
    virtual void feed(const stream_block& block) = 0;
    // True once reading on changes nothing: it is fed no more.
    virtual bool hopeless() const = 0;
    // What it says of the block to the analyses after it, fed the block or
    // not (stream_block's rule).
    virtual void mark(stream_block&) const {}
    // Its result into its field of `result`; nothing when it found nothing.
    virtual void add_result(check_result& result) const = 0;
    // Its figures so far into a soak test's running line; nothing when
    // the line shows none of them.
    virtual void add_running(running_figures&) const {}
    // Keep its errors in columns along the stream, for a picture; and put
    // them in `result` when the verdict is its own.
    virtual void keep_columns() {}
    virtual void add_columns(check_result&) const {}
};

}  // namespace qmt3642
