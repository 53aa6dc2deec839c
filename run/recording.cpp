#include "run/recording.h"

#include "check/core/display_text.h"
#include "check/measure/sigmf.h"
#include "check_io/check_io.h"
#include "check_io/tar_reader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace qmt3642 {

namespace fs = std::filesystem;

namespace {

// The trailing bytes held back from a data file whose length is not known
// (a FIFO), within the measurement's memory.
constexpr std::uint64_t trailing_hold_limit = 16 * 1024 * 1024;
// The names kept of an archive's data members met before any metadata
// named them, each reported at the end if none does; those past it are
// counted.
constexpr std::size_t early_name_limit = 1024 * 1024;

#ifdef _WIN32
constexpr const char* folder_separators = "/\\";
#else
constexpr const char* folder_separators = "/";
#endif

}  // namespace

measure_options measure_options_of(const measure_request& request)
{
    measure_options measure;
    measure.format = request.format.value_or(default_sample_format);
    measure.rate_hz = request.rate_hz;
    measure.limits = request.limits;
    measure.range = request.range;
    measure.full_scale = request.full_scale;
    measure.verify = request.verify;
    measure.fold_harmonics = request.fold_harmonics;
    measure.samples_measured = request.samples_measured;
    measure.histogram = request.histogram;
    measure.tones = request.tones;
    measure.threads = request.threads;
    measure.settings = request.settings;
    return measure;
}

namespace {

// The measurement options for a recording, from its metadata: the format
// and rate given must agree with it. Else the result that says why not.
std::optional<check_result> options_from(sigmf_metadata metadata, const std::string& meta_name,
                                         const measure_request& request, measure_options& measure)
{
    if (!metadata.problem.empty()) {
        return bad_metadata(display_name(meta_name) + ": " + metadata.problem);
    }
    if (request.format && *request.format != metadata.format) {
        return bad_metadata(display_name(meta_name) + ": core:datatype is " + format_info(metadata.format).name +
                            ", not --format " + format_info(*request.format).name);
    }
    if (request.rate_hz && metadata.sample_rate && *request.rate_hz != *metadata.sample_rate) {
        return bad_metadata(display_name(meta_name) + ": core:sample_rate differs from --rate");
    }
    measure.format = metadata.format;
    measure.rate_hz = metadata.sample_rate ? metadata.sample_rate : request.rate_hz;
    measure.sigmf = std::move(metadata);
    return std::nullopt;
}

check_result measure_stream(byte_source& source, std::optional<std::uint64_t> size, measure_options measure,
                            const tone_context& tone)
{
    check_options check;
    measure.data_bytes = size;
    check.measure = std::move(measure);
    return check_stream(source, tone, check);
}

// A part of a recording measured apart: a channel, a run of segments.
struct recording_part {
    std::string suffix;  // after the recording's name: "[channel 1, segment 2]", or empty
    sigmf_part part;
    measure_options measure;
};

// "[channel 1]", "[segment 2]", "[channel 1, segment 2]"; empty for a
// recording measured whole.
std::string part_suffix(const sigmf_part& part)
{
    std::string inside;
    if (part.channel) {
        inside = "channel " + std::to_string(*part.channel);
    }
    if (part.segment) {
        inside += (inside.empty() ? "" : ", ") + std::string("segment ") + std::to_string(*part.segment);
    }
    return inside.empty() ? std::string() : "[" + inside + "]";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The parts of a recording (its measurement's options made), each channel
// by each run of segments, with the samples asked for (--skip, --samples)
// taken within each; or the result that says why none is measured.
std::optional<check_result> parts_of(const std::string& meta_name, const measure_options& measure,
                                     const measure_request& request, std::optional<std::uint64_t> data_bytes,
                                     std::vector<recording_part>& parts)
{
    const sigmf_metadata& m = *measure.sigmf;
    if (request.channel && *request.channel >= m.num_channels) {
        return bad_metadata(display_name(meta_name) + ": --channel " + std::to_string(*request.channel) +
                            " is beyond core:num_channels " + std::to_string(m.num_channels) +
                            " (channels count from 0)");
    }
    std::optional<std::uint64_t> data_samples;
    if (data_bytes) {
        std::uint64_t other = m.trailing_bytes;
        for (const sigmf_capture& c : m.captures) {
            other = saturating_add(other, c.header_bytes);
        }
        const std::uint64_t frame = format_info(m.format).sample_bytes * m.num_channels;
        const std::uint64_t sample_bytes = *data_bytes - std::min(*data_bytes, other);
        // Said once for the recording, not once a channel.
        if (std::string problem = sigmf_channels_problem(m, sample_bytes); !problem.empty()) {
            return bad_metadata(std::move(problem));
        }
        data_samples = sample_bytes / std::max<std::uint64_t>(frame, 1);
    }
    const std::vector<sigmf_part> segments = sigmf_segments(m, data_samples);
    const std::uint64_t first = request.channel.value_or(0);
    const std::uint64_t last = request.channel ? first + 1 : m.num_channels;
    for (std::uint64_t channel = first; channel < last; ++channel) {
        for (const sigmf_part& segment : segments) {
            recording_part p;
            p.part = segment;
            if (m.num_channels > 1) {
                p.part.channel = channel;
            }
            p.suffix = part_suffix(p.part);
            p.measure = measure;
            p.measure.channel = channel;
            if (p.part.segment) {
                const std::uint64_t skip = std::min(request.range.skip, segment.samples.value_or(UINT64_MAX));
                p.measure.range.skip = saturating_add(segment.sample_start, skip);
                if (segment.samples) {
                    const std::uint64_t left = *segment.samples - skip;
                    p.measure.range.count = std::min(request.range.count.value_or(left), left);
                }
            }
            parts.push_back(std::move(p));
        }
    }
    return std::nullopt;
}

// The parts measured side by side, from one reading of their data: each
// holds its own measurement's memory, so that many are refused.
constexpr std::size_t parts_together_limit = 16;

class parts_check {
public:
    parts_check(const std::vector<recording_part>& parts, std::optional<std::uint64_t> data_bytes,
                const tone_context& tone)
    {
        for (const recording_part& p : parts) {
            check_options check;
            check.measure = p.measure;
            check.measure->data_bytes = data_bytes;
            checks_.push_back(std::make_unique<stream_check>(tone, check));
        }
    }
    void feed(const std::uint8_t* data, std::size_t size)
    {
        for (const auto& check : checks_) {
            check->feed(data, size);
        }
    }
    check_result result(std::size_t k, bool stopped) const
    {
        return stopped ? checks_[k]->stopped_result() : checks_[k]->result();
    }

private:
    std::vector<std::unique_ptr<stream_check>> checks_;
};

check_result too_many_parts(const std::string& meta_name, std::size_t parts)
{
    return not_measurable("too_many_parts", display_name(meta_name) + ": " + std::to_string(parts) +
                                                " channels and segments to measure from data read once (a pipe or "
                                                "an archive), more than " +
                                                std::to_string(parts_together_limit) +
                                                " at a time: unpack it, or choose one with --channel");
}

check_result with_part(check_result result, const sigmf_part& part)
{
    result.part = part;
    return result;
}

// A recording not measured as the run was stopped by hand before its data:
// while its metadata was read, say. Not bad metadata: nothing was wrong.
check_result stopped_before_data(const std::string& reason)
{
    check_result result = not_measurable("stopped_by_hand", reason);
    result.stopped_by_hand = true;
    return result;
}

check_result metadata_only(const std::string& meta_name)
{
    return not_measurable("metadata_only", display_name(meta_name) +
                                               ": core:metadata_only: a recording of metadata alone, no samples");
}

// The parts of a recording, each measured from a reading of its own of a
// regular data file, side by side from the one reading of a pipe.
measure_outcome measure_parts(const std::string& name, const std::string& meta_name, const std::string& data,
                              file_source& source, std::vector<recording_part>& parts, const tone_context& tone,
                              const measure_request& request, const recording_report& report)
{
    if (request.one_recording) {
        return measure_outcome::several_recordings;
    }
    if (!source.size()) {
        if (parts.size() > parts_together_limit) {
            report(name, too_many_parts(meta_name, parts.size()));
            return measure_outcome::done;
        }
        parts_check together(parts, std::nullopt, tone);
        std::vector<std::uint8_t> block(stream_check::block_limit);
        for (std::size_t got; (got = source.read(block.data(), block.size())) != 0;) {
            together.feed(block.data(), got);
        }
        if (source.error() != 0) {
            report(name, unreadable(source.error()));
            return measure_outcome::done;
        }
        // A channel count that does not divide the data, found at its end, is said once.
        const check_result first = together.result(0, source.stopped());
        if (first.verdict == check_verdict::bad_metadata && first.error.starts_with("core:num_channels")) {
            report(name, first);
            return measure_outcome::done;
        }
        for (std::size_t k = 0; k < parts.size(); ++k) {
            report(name + parts[k].suffix, with_part(together.result(k, source.stopped()), parts[k].part));
        }
        return measure_outcome::done;
    }
    for (recording_part& p : parts) {
        if (streams_stopped()) {
            report(name + p.suffix, not_checked());
            continue;
        }
        file_source again;
        if (const std::string why = again.open(data); !why.empty()) {
            report(name + p.suffix, unreadable(display_name(data) + ": " + why));
            continue;
        }
        report(name + p.suffix, with_part(measure_stream(again, again.size(), std::move(p.measure), tone), p.part));
    }
    return measure_outcome::done;
}

// Up to `size` bytes from the start of the file at `path`, read apart from
// any reading of it that follows (empty when it cannot be read).
std::string start_of_file(const std::string& path, std::size_t size)
{
    file_source look;
    std::string start(size, '\0');
    std::size_t got = 0;
    if (look.open(path).empty()) {
        for (std::size_t n; got < size && (n = look.read(reinterpret_cast<std::uint8_t*>(start.data()) + got,
                                                         size - got)) != 0;) {
            got += n;
        }
    }
    start.resize(got);
    return start;
}

// A compressed file is never read as samples, nor as an archive: the line
// that says which compression its first bytes show.
std::optional<check_result> compressed(const std::string& shown, const std::string& start)
{
    const stream_compression* c = compression_of({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()});
    if (c == nullptr) {
        return std::nullopt;
    }
    return not_measurable("compressed", shown + "compressed with " + c->name +
                                            " (by its first bytes), not read as samples: a SigMF archive is a "
                                            "plain tar; decompress it first (" + c->undo + ")");
}

// NAME.sigmf-meta, then the data file it names; reported as `name`, each
// part of several with its suffix.
measure_outcome measure_pair(const std::string& name, const sigmf_names& names, const tone_context& tone,
                             const measure_request& request, const recording_report& report)
{
    const auto say = [&](const check_result& result) {
        report(name, result);
        return measure_outcome::done;
    };
    file_source meta;
    if (const std::string failure = meta.open(names.meta); !failure.empty()) {
        return say(bad_metadata(display_name(names.meta) + ": " + failure));
    }
    measure_options measure = measure_options_of(request);
    sigmf_metadata metadata = read_sigmf_metadata(meta);
    if (meta.stopped()) {
        return say(stopped_before_data(display_name(names.meta) + ": stopped by hand while its metadata was read"));
    }
    if (auto failed = options_from(std::move(metadata), names.meta, request, measure)) {
        return say(*failed);
    }
    const sigmf_metadata& m = *measure.sigmf;
    // Beside the metadata, named as the metadata was.
    const std::string data =
        m.dataset.empty() ? names.data : names.meta.substr(0, names.meta.find_last_of(folder_separators) + 1) + m.dataset;
    std::error_code failure;
    const bool exists = fs::exists(data, failure);
    if (m.metadata_only && (m.dataset.empty() || !exists)) {
        return say(metadata_only(names.meta));
    }
    if (!exists && !failure) {
        return say(not_measurable("missing_data", display_name(data) + ": no such data file"));
    }
    file_source source;
    if (const std::string why = source.open(data); !why.empty()) {
        return say(unreadable(display_name(data) + ": " + why));
    }
    if (!source.size() && m.trailing_bytes > trailing_hold_limit) {
        return say(bad_metadata(display_name(names.meta) + ": core:trailing_bytes is more than " +
                                std::to_string(trailing_hold_limit) +
                                ", too many to hold back from a data file of unknown length"));
    }
    // A regular data file is looked at first; a FIFO's bytes are samples.
    if (source.size()) {
        if (auto refused = compressed(display_name(data) + ": ", start_of_file(data, compression_magic_bytes))) {
            return say(*refused);
        }
    }
    std::vector<recording_part> parts;
    if (auto failed = parts_of(names.meta, measure, request, source.size(), parts)) {
        return say(*failed);
    }
    if (parts.size() > 1) {
        return measure_parts(name, names.meta, data, source, parts, tone, request, report);
    }
    report(name + parts[0].suffix,
           with_part(measure_stream(source, source.size(), std::move(parts[0].measure), tone), parts[0].part));
    return measure_outcome::done;
}

// A byte_source that gives some bytes already read, then the rest of a file.
class prefixed_source final : public byte_source {
public:
    prefixed_source(std::string prefix, file_source& rest) : prefix_(std::move(prefix)), rest_(rest) {}

    std::size_t read(std::uint8_t* data, std::size_t size) override
    {
        if (at_ < prefix_.size()) {
            const std::size_t count = std::min(size, prefix_.size() - at_);
            std::copy_n(prefix_.data() + at_, count, data);
            at_ += count;
            return count;
        }
        return rest_.read(data, size);
    }
    int error() const override { return rest_.error(); }
    bool stopped() const override { return rest_.stopped(); }

private:
    std::string prefix_;
    std::size_t at_ = 0;
    file_source& rest_;
};

// Up to one tar block from the start of `source`.
std::string first_block(file_source& source)
{
    std::string block(tar_block, '\0');
    std::size_t got = 0;
    for (std::size_t n; got < block.size() &&
                        (n = source.read(reinterpret_cast<std::uint8_t*>(block.data()) + got, block.size() - got)) != 0;) {
        got += n;
    }
    block.resize(got);
    return block;
}

// A member path as the archive's passes remember it: members skipped are
// not kept by name, so that an archive of many, with long names, is read in
// the same memory as one.
std::uint64_t path_key(std::string_view path)
{
    std::uint64_t key = 0xcbf29ce484222325U;  // FNV-1a
    for (const char c : path) {
        key = (key ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    }
    return key;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A SigMF archive read as it streams: recordings whose metadata comes before
// their data are measured as their data goes by; a data member met before
// its metadata is measured in a second pass over a file, and through a pipe
// is reported as not measurable. A data member is read for one recording a
// pass: a second recording naming it is measured from a further pass over a
// file.
class archive_measure {
public:
    archive_measure(std::string name, const tone_context& tone, const measure_request& request,
                    const recording_report& report)
        : name_(std::move(name)), tone_(tone), request_(request), report_(report)
    {
    }

    // `file`: the archive as a regular file, which can be skipped in and
    // read again; else it is read once, as a pipe.
    measure_outcome run(byte_source& source, std::string prefix, file_source* file);

private:
    struct recording {
        std::string meta;  // member paths
        std::string data;
        std::optional<measure_options> measure;  // nothing once reported
        // Its data member is to be read again: it came before this metadata,
        // or it was measured for another recording naming it too.
        bool again = false;
        bool shared = false;  // the second of these
    };

    bool pass(tar_reader& archive);
    void read_metadata(tar_reader& archive, const std::string& path);
    void measure_member(tar_reader& archive, const tar_member& member, bool again);
    bool second_pass();
    std::size_t waiting() const;  // the recordings whose data member is to be read again
    check_result not_read(const recording& r) const;
    void finish(bool seekable);
    void finish_stopped();
    void say(const std::string& path, const check_result& result) { report_(name_ + "/" + path, result); }
    // A recording reported keeps no names: only its data member's key.
    static void forget_names(recording& r)
    {
        std::string().swap(r.meta);
        std::string().swap(r.data);
    }
    // The archive's one line on why it cannot be read on, unless a recording said it.
    void say_broken()
    {
        if (!broken_said_) {
            report_(name_, unreadable(broken_));
            broken_said_ = true;
        }
    }

    std::string name_;
    const tone_context& tone_;
    const measure_request& request_;
    const recording_report& report_;
    std::vector<recording> recordings_;
    std::multimap<std::uint64_t, std::size_t> by_data_;  // data member's path_key: its recordings, in order
    std::unordered_set<std::uint64_t> seen_;            // the files met, by path_key
    std::unordered_map<std::uint64_t, tar_member::kind> not_files_;  // the links and others met
    std::vector<std::string> early_order_;              // data members met before any metadata named them
    std::size_t early_bytes_ = 0;                       // their names' length
    std::vector<std::uint64_t> early_unnamed_;          // and past early_name_limit of them, their keys
    std::string broken_;                          // why the archive cannot be read on
    bool broken_said_ = false;
    bool several_ = false;
    bool stopped_ = false;  // by hand: the archive is not read on
};

tar_reader::skipper skipper_of(file_source& file)
{
    return [&file](std::uint64_t count) { return file.skip(count); };
}

measure_outcome archive_measure::run(byte_source& source, std::string prefix, file_source* file)
{
    const bool seekable = file != nullptr && file->size().has_value() && prefix.empty();
    if (seekable && request_.one_recording) {
        // A look at the headers alone first, so a plot is refused before anything is read.
        tar_reader headers(*file, {}, skipper_of(*file));
        std::size_t metas = 0;
        for (tar_member member; headers.next(member);) {
            metas += member.regular && member.path.ends_with(sigmf_meta_suffix) ? 1 : 0;
        }
        if (metas > 1) {
            return measure_outcome::several_recordings;
        }
        file_source again;
        if (const std::string failure = again.open(name_); !failure.empty()) {
            report_(name_, unreadable(failure));
            return measure_outcome::done;
        }
        tar_reader archive(again, {}, skipper_of(again));
        pass(archive);
    } else {
        tar_reader archive(source, std::move(prefix), seekable ? skipper_of(*file) : tar_reader::skipper());
        pass(archive);
    }
    if (several_) {
        return measure_outcome::several_recordings;
    }
    if (stopped_) {
        finish_stopped();
        return measure_outcome::done;
    }
    if (!broken_.empty()) {
        say_broken();
        return measure_outcome::done;
    }
    finish(seekable);
    return measure_outcome::done;
}

bool archive_measure::pass(tar_reader& archive)
{
    for (tar_member member; archive.next(member);) {
        if (!member.regular) {
            not_files_.emplace(path_key(member.path), member.type);
            continue;
        }
        if (streams_stopped()) {
            stopped_ = true;
            return false;
        }
        if (member.path.ends_with(sigmf_meta_suffix)) {
            if (request_.one_recording && !recordings_.empty()) {
                several_ = true;
                return false;
            }
            read_metadata(archive, member.path);
            continue;
        }
        const std::uint64_t key = path_key(member.path);
        const bool named = by_data_.contains(key);
        if (named) {
            measure_member(archive, member, false);
            if (several_) {
                return false;
            }
        }
        // Any member may be a dataset that metadata further on names.
        if (seen_.insert(key).second && !named && member.path.ends_with(sigmf_data_suffix)) {
            if (early_bytes_ + member.path.size() <= early_name_limit) {
                early_bytes_ += member.path.size();
                early_order_.push_back(member.path);
            } else {
                early_unnamed_.push_back(key);
            }
        }
        if (stopped_ || !broken_.empty()) {
            return false;
        }
    }
    if (streams_stopped()) {
        stopped_ = true;  // the archive's end may be no more than where the stream stopped
        return false;
    }
    if (!archive.problem().empty()) {
        broken_ = archive.problem();
    }
    return broken_.empty();
}

void archive_measure::read_metadata(tar_reader& archive, const std::string& path)
{
    sigmf_metadata metadata = read_sigmf_metadata(archive);
    if (streams_stopped()) {
        stopped_ = true;
        say(path, stopped_before_data(display_name(name_ + "/" + path) + ": stopped by hand while its metadata was read"));
        recording r;  // reported
        r.meta = path;
        recordings_.push_back(std::move(r));
        return;
    }
    if (!archive.problem().empty()) {
        broken_ = archive.problem();
        return;
    }
    recording r;
    r.meta = path;
    const std::string base = path.substr(0, path.size() - sigmf_meta_suffix.size());
    r.data = metadata.dataset.empty() ? base + std::string(sigmf_data_suffix) : folder_of(path) + metadata.dataset;
    r.again = seen_.contains(path_key(r.data));
    measure_options measure = measure_options_of(request_);
    if (auto failed = options_from(std::move(metadata), path, request_, measure)) {
        say(path, *failed);
    } else if (measure.sigmf->metadata_only && measure.sigmf->dataset.empty()) {
        say(path, metadata_only(path));
    } else {
        r.measure = std::move(measure);
    }
    by_data_.emplace(path_key(r.data), recordings_.size());
    if (!r.measure) {
        forget_names(r);
    }
    recordings_.push_back(std::move(r));
}

// The member's bytes measured for the first recording that names it and
// waits for them (in this pass: its metadata came first, or not); any other
// is left for another pass.
void archive_measure::measure_member(tar_reader& archive, const tar_member& member, bool again)
{
    recording* first = nullptr;
    for (auto [at, end] = by_data_.equal_range(path_key(member.path)); at != end; ++at) {
        recording& r = recordings_[at->second];
        // A recording waiting keeps its data member's name: a key alone
        // never takes another member's bytes for its data.
        if (!r.measure || r.again != again || r.data != member.path) {
            continue;  // reported already, or its data was met twice
        }
        if (first == nullptr) {
            first = &r;
        } else {
            r.again = r.shared = true;
        }
    }
    if (first == nullptr) {
        return;
    }
    recording& r = *first;
    std::vector<recording_part> parts;
    if (auto failed = parts_of(name_ + "/" + r.meta, *r.measure, request_, member.size, parts)) {
        r.measure.reset();
        r.again = false;
        say(r.meta, *failed);
        forget_names(r);
        return;
    }
    if (parts.size() > 1 && request_.one_recording) {
        several_ = true;
        return;
    }
    if (parts.size() > parts_together_limit) {
        r.measure.reset();
        r.again = false;
        say(r.meta, too_many_parts(name_ + "/" + r.meta, parts.size()));
        forget_names(r);
        return;
    }
    // Fed from the reader's own buffer, without a copy.
    parts_check stream(parts, member.size, tone_);
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    while (archive.read_block(data, got)) {
        stream.feed(data, got);
    }
    // Stopped by hand: judged on what came, and said so (the archive's
    // truncation is only where the stream stopped).
    stopped_ = streams_stopped();
    r.measure.reset();
    r.again = false;
    const bool broken = !stopped_ && !archive.problem().empty();
    if (broken) {
        broken_ = archive.problem();
        broken_said_ = true;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const check_result result =
            broken ? unreadable(display_name(name_) + ": " + broken_) : with_part(stream.result(k, stopped_), parts[k].part);
        say(r.meta + parts[k].suffix, result);
        if (broken) {
            break;
        }
    }
    forget_names(r);
}

// Each recording whose data member is to be read again, measured from a
// further reading of the archive file, its other members skipped; true
// when one was.
bool archive_measure::second_pass()
{
    file_source file;
    if (const std::string failure = file.open(name_); !failure.empty()) {
        broken_ = failure;
        return false;
    }
    const std::size_t before = waiting();
    tar_reader archive(file, {}, skipper_of(file));
    for (tar_member member; !stopped_ && archive.next(member) && broken_.empty();) {
        if (member.regular && by_data_.contains(path_key(member.path))) {
            measure_member(archive, member, true);
        }
    }
    stopped_ = stopped_ || streams_stopped();
    if (!stopped_ && broken_.empty() && !archive.problem().empty()) {
        broken_ = archive.problem();
    }
    return !stopped_ && broken_.empty() && waiting() < before;
}

std::size_t archive_measure::waiting() const
{
    return static_cast<std::size_t>(
        std::count_if(recordings_.begin(), recordings_.end(), [](const recording& r) { return r.measure && r.again; }));
}

// Why a recording's data was not measured, once the archive is read.
check_result archive_measure::not_read(const recording& r) const
{
    const std::string data = display_name(r.data);
    if (r.shared) {
        const std::string once = name_ == standard_input_name ? "standard input is read once"
                                                              : display_name(name_) + " is not a regular file, read once";
        return not_measurable("shared_data", display_name(name_) + ": " + data +
                                                 " is the dataset of an earlier recording too, measured for it: not "
                                                 "measured again (" + once + ", each member is read for one recording)");
    }
    if (r.again) {
        const std::string once = name_ == standard_input_name
                                     ? "standard input is read once: an archive there needs"
                                     : display_name(name_) + " is not a regular file, so it is read once, and needs";
        return not_measurable("data_before_metadata", data + " comes before its metadata in the stream: not measured (" +
                                                          once + " each NAME.sigmf-meta before its data)");
    }
    if (r.measure->sigmf->metadata_only) {
        return metadata_only(r.meta);
    }
    if (const auto found = not_files_.find(path_key(r.data)); found != not_files_.end()) {
        const tar_member::kind kind = found->second;
        const char* what = kind == tar_member::kind::hard_link       ? " is a hard link to another member in the archive, "
                                                                       "not a file of its own: not measured (pack it with "
                                                                       "tar --hard-dereference)"
                           : kind == tar_member::kind::symbolic_link ? " is a symbolic link in the archive, not a file: "
                                                                       "not measured (pack it with tar --dereference)"
                                                                     : " is not a regular file in the archive: not measured";
        return not_measurable("missing_data", display_name(name_) + ": " + data + what);
    }
    return not_measurable("missing_data", display_name(name_) + ": " + data + " is not in the archive");
}

void archive_measure::finish(bool seekable)
{
    // A pass for each recording that shares its data member with another.
    while (seekable && waiting() != 0 && second_pass()) {
    }
    if (stopped_) {
        finish_stopped();
        return;
    }
    if (!broken_.empty()) {
        say_broken();
        return;
    }
    for (recording& r : recordings_) {
        if (r.measure) {
            say(r.meta, not_read(r));
        }
    }
    for (const std::string& data : early_order_) {
        if (!by_data_.contains(path_key(data))) {
            const std::string meta = data.substr(0, data.size() - sigmf_data_suffix.size()) + std::string(sigmf_meta_suffix);
            say(data, bad_metadata(display_name(name_) + ": " + display_name(meta) + " is not in the archive"));
        }
    }
    const auto unnamed = static_cast<std::uint64_t>(std::count_if(
        early_unnamed_.begin(), early_unnamed_.end(), [this](std::uint64_t key) { return !by_data_.contains(key); }));
    if (unnamed != 0) {
        report_(name_, bad_metadata(display_name(name_) + ": " + std::to_string(unnamed) +
                                    " more NAME.sigmf-data members without their NAME.sigmf-meta (their names, past "
                                    "the first MiB of such names, are not kept)"));
    }
    if (recordings_.empty() && early_order_.empty() && early_unnamed_.empty()) {
        report_(name_, bad_metadata(display_name(name_) + ": no SigMF recording (NAME.sigmf-meta) in the archive"));
    }
}

// The run was stopped by hand inside the archive: each recording whose
// metadata was read and that is not measured gets its line, not checked;
// an archive stopped before any recording says so.
void archive_measure::finish_stopped()
{
    bool said = false;
    for (const recording& r : recordings_) {
        said = true;
        if (r.measure) {
            say(r.meta, not_checked());
        }
    }
    if (!said) {
        report_(name_, stopped_before_data(display_name(name_) + ": stopped by hand before a recording in it was read"));
    }
}

// A collection: each recording it names, beside it or in a folder under
// it, measured in order and reported as COLLECTION/NAME.sigmf-meta.
measure_outcome measure_collection(const std::string& name, const tone_context& tone, const measure_request& request,
                                   const recording_report& report)
{
    file_source file;
    if (const std::string failure = file.open(name); !failure.empty()) {
        report(name, unreadable(failure));
        return measure_outcome::done;
    }
    std::string text;
    std::vector<std::uint8_t> block(65536);
    for (std::size_t got; (got = file.read(block.data(), block.size())) != 0;) {
        if (text.size() + got > sigmf_collection_limit) {
            report(name, bad_metadata(display_name(name) + ": longer than " + std::to_string(sigmf_collection_limit) +
                                      " bytes, more than a collection's list of recordings"));
            return measure_outcome::done;
        }
        text.append(reinterpret_cast<const char*>(block.data()), got);
    }
    if (file.stopped()) {
        report(name, stopped_before_data(display_name(name) + ": stopped by hand while the collection was read"));
        return measure_outcome::done;
    }
    if (file.error() != 0) {
        report(name, unreadable(file.error()));
        return measure_outcome::done;
    }
    const sigmf_collection collection = read_sigmf_collection(text);
    if (!collection.problem.empty()) {
        report(name, bad_metadata(display_name(name) + ": " + collection.problem));
        return measure_outcome::done;
    }
    if (request.one_recording && collection.streams.size() > 1) {
        return measure_outcome::several_recordings;
    }
    const std::string folder = name.substr(0, name.find_last_of(folder_separators) + 1);
    for (const std::string& stream : collection.streams) {
        const std::string member = stream + std::string(sigmf_meta_suffix);
        const std::string shown = name + "/" + member;
        if (streams_stopped()) {
            report(shown, not_checked());
            continue;
        }
        const sigmf_names names{folder + member, folder + stream + std::string(sigmf_data_suffix)};
        std::error_code failure;
        if (!fs::exists(names.meta, failure) && !failure) {
            report(shown, not_measurable("missing_data", display_name(name) + ": " + display_name(names.meta) +
                                                             ", named in core:streams, does not exist"));
            continue;
        }
        if (measure_pair(shown, names, tone, request, report) == measure_outcome::several_recordings) {
            return measure_outcome::several_recordings;
        }
    }
    return measure_outcome::done;
}

measure_outcome measure_archive(const std::string& name, byte_source& source, std::string prefix, file_source* file,
                                const tone_context& tone, const measure_request& request,
                                const recording_report& report)
{
    if (!sigmf_archives_read()) {
        report(name, unreadable("SigMF archives are not read by this build (unpack it with tar -xf, and name "
                                "its NAME.sigmf-meta)"));
        return measure_outcome::done;
    }
    archive_measure archive(name, tone, request, report);
    return archive.run(source, std::move(prefix), file);
}

}  // namespace

measure_outcome measure_archive_stream(const std::string& name, byte_source& source, const tone_context& tone,
                                       const measure_request& request, const recording_report& report)
{
    return measure_archive(name, source, {}, nullptr, tone, request, report);
}

bool sigmf_archives_read()
{
#ifdef TEST_FILES_SIGMF_ARCHIVES
    return true;
#else
    return false;
#endif
}

measure_outcome measure_named(const std::string& name, const tone_context& tone, const measure_request& request,
                              const recording_report& report)
{
    if (const auto names = sigmf_recording(name)) {
        return measure_pair(name, *names, tone, request, report);
    }
    if (name.ends_with(sigmf_collection_suffix) && name.size() > sigmf_collection_suffix.size()) {
        return measure_collection(name, tone, request, report);
    }
    file_source file;
    if (const std::string failure = file.open(name); !failure.empty()) {
        report(name, unreadable(failure));
        return measure_outcome::done;
    }
    // A regular file is looked at apart, and then read from its start;
    // standard input, a FIFO, from what the look took.
    const bool regular = file.size().has_value();
    std::string start = regular ? start_of_file(name, tar_block) : first_block(file);
    if (auto refused = compressed("", start)) {
        report(name, *refused);
        return measure_outcome::done;
    }
    if (name.ends_with(sigmf_archive_suffix)) {
        return measure_archive(name, file, regular ? std::string() : std::move(start), &file, tone, request, report);
    }
    // Raw samples are one channel.
    const std::optional<check_result> no_channel =
        request.channel.value_or(0) == 0
            ? std::nullopt
            : std::optional<check_result>(not_measurable(
                  "no_such_channel", display_name(name) + ": --channel " + std::to_string(*request.channel) +
                                         " is beyond the one channel of raw samples (channels count from 0)"));
    if (name == standard_input_name) {
        if (is_tar_header({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()})) {
            return measure_archive(name, file, std::move(start), nullptr, tone, request, report);
        }
        prefixed_source source(std::move(start), file);
        report(name, no_channel ? *no_channel : measure_stream(source, std::nullopt, measure_options_of(request), tone));
        return measure_outcome::done;
    }
    measure_options measure = measure_options_of(request);
    // A raw file's format by its name's extension, when --format names none.
    if (const raw_extension* by_name = raw_extension_of(name); by_name != nullptr && !request.format) {
        measure.format = by_name->format;
        measure.format_from_name = name.substr(name.size() - std::string_view(by_name->extension).size());
    }
    if (no_channel) {
        report(name, *no_channel);
        return measure_outcome::done;
    }
    if (!regular) {
        prefixed_source source(std::move(start), file);
        report(name, measure_stream(source, std::nullopt, std::move(measure), tone));
        return measure_outcome::done;
    }
    report(name, measure_stream(file, file.size(), std::move(measure), tone));
    return measure_outcome::done;
}

}  // namespace qmt3642
