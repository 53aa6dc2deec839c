#include "recording.h"

#include "check_io.h"
#include "measure/sigmf.h"
#include "tar_reader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The trailing bytes held back from a data file whose length is not known
// (a FIFO), within the measurement's memory.
constexpr std::uint64_t trailing_hold_limit = 16 * 1024 * 1024;

#ifdef _WIN32
constexpr const char* folder_separators = "/\\";
#else
constexpr const char* folder_separators = "/";
#endif

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

measure_options base_options(const measure_request& request)
{
    measure_options measure;
    measure.format = request.format.value_or(sample_format::tone10);
    measure.rate_hz = request.rate_hz;
    measure.limits = request.limits;
    measure.range = request.range;
    return measure;
}

// The measurement options for a recording, from its metadata: the format
// and rate given must agree with it. Else the result that says why not.
std::optional<check_result> options_from(sigmf_metadata metadata, const std::string& meta_name,
                                         const measure_request& request, measure_options& measure)
{
    if (!metadata.problem.empty()) {
        return bad_metadata(meta_name + ": " + metadata.problem);
    }
    if (request.format && *request.format != metadata.format) {
        return bad_metadata(meta_name + ": core:datatype is " + format_info(metadata.format).name +
                            ", not --format " + format_info(*request.format).name);
    }
    if (request.rate_hz && metadata.sample_rate && *request.rate_hz != *metadata.sample_rate) {
        return bad_metadata(meta_name + ": core:sample_rate differs from --rate");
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
    return not_measurable("metadata_only", meta_name + ": core:metadata_only: a recording of metadata alone, no samples");
}

// NAME.sigmf-meta, then the data file it names.
check_result measure_pair(const sigmf_names& names, const tone_context& tone, const measure_request& request)
{
    file_source meta;
    if (const std::string failure = meta.open(names.meta); !failure.empty()) {
        return bad_metadata(names.meta + ": " + failure);
    }
    measure_options measure = base_options(request);
    sigmf_metadata metadata = read_sigmf_metadata(meta);
    if (meta.stopped()) {
        return stopped_before_data(names.meta + ": stopped by hand while its metadata was read");
    }
    if (auto failed = options_from(std::move(metadata), names.meta, request, measure)) {
        return *failed;
    }
    const sigmf_metadata& m = *measure.sigmf;
    // Beside the metadata, named as the metadata was.
    const std::string data =
        m.dataset.empty() ? names.data : names.meta.substr(0, names.meta.find_last_of(folder_separators) + 1) + m.dataset;
    std::error_code failure;
    const bool exists = fs::exists(data, failure);
    if (m.metadata_only && (m.dataset.empty() || !exists)) {
        return metadata_only(names.meta);
    }
    if (!exists && !failure) {
        return not_measurable("missing_data", data + ": no such data file");
    }
    file_source source;
    if (const std::string why = source.open(data); !why.empty()) {
        return unreadable(data + ": " + why);
    }
    if (!source.size() && m.trailing_bytes > trailing_hold_limit) {
        return bad_metadata(names.meta + ": core:trailing_bytes is more than " + std::to_string(trailing_hold_limit) +
                            ", too many to hold back from a data file of unknown length");
    }
    return measure_stream(source, source.size(), std::move(measure), tone);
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

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A SigMF archive read as it streams: recordings whose metadata comes before
// their data are measured as their data goes by; a data member met before
// its metadata is measured in a second pass over a file, and through a pipe
// is reported as not measurable.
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
        bool data_first = false;                 // its data came before its metadata
    };

    bool pass(tar_reader& archive);
    void read_metadata(tar_reader& archive, const std::string& path);
    void measure_member(tar_reader& archive, recording& r, std::uint64_t size);
    void second_pass();
    void finish(bool seekable);
    void finish_stopped();
    void say(const std::string& path, const check_result& result) { report_(name_ + "/" + path, result); }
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
    std::map<std::string, std::size_t> by_data_;  // data member path: its recording
    std::set<std::string> early_;                 // members met before any metadata named them
    std::vector<std::string> early_order_;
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
            metas += member.regular && ends_with(member.path, sigmf_meta_suffix) ? 1 : 0;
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
            continue;
        }
        if (streams_stopped()) {
            stopped_ = true;
            return false;
        }
        if (ends_with(member.path, sigmf_meta_suffix)) {
            if (request_.one_recording && !recordings_.empty()) {
                several_ = true;
                return false;
            }
            read_metadata(archive, member.path);
        } else if (const auto found = by_data_.find(member.path); found != by_data_.end()) {
            measure_member(archive, recordings_[found->second], member.size);
        } else if (early_.insert(member.path).second && ends_with(member.path, sigmf_data_suffix)) {
            // Any member may be a dataset that metadata further on names.
            early_order_.push_back(member.path);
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
        say(path, stopped_before_data(name_ + "/" + path + ": stopped by hand while its metadata was read"));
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
    r.data_first = early_.contains(r.data);
    measure_options measure = base_options(request_);
    if (auto failed = options_from(std::move(metadata), path, request_, measure)) {
        say(path, *failed);
    } else if (measure.sigmf->metadata_only && measure.sigmf->dataset.empty()) {
        say(path, metadata_only(path));
    } else {
        r.measure = std::move(measure);
    }
    by_data_.emplace(r.data, recordings_.size());
    recordings_.push_back(std::move(r));
}

void archive_measure::measure_member(tar_reader& archive, recording& r, std::uint64_t size)
{
    if (!r.measure) {
        return;  // reported already, or its data was met twice
    }
    check_options check;
    r.measure->data_bytes = size;
    check.measure = std::move(*r.measure);
    // Fed from the reader's own buffer, without a copy.
    stream_check stream(tone_, check);
    const std::uint8_t* data = nullptr;
    std::size_t got = 0;
    while (archive.read_block(data, got)) {
        stream.feed(data, got);
    }
    // Stopped by hand: judged on what came, and said so (the archive's
    // truncation is only where the stream stopped).
    stopped_ = streams_stopped();
    check_result result = stopped_ ? stream.stopped_result() : stream.result();
    r.measure.reset();
    r.data_first = false;
    if (!stopped_ && !archive.problem().empty()) {
        broken_ = archive.problem();
        result = unreadable(name_ + ": " + broken_);
        broken_said_ = true;
    }
    say(r.meta, result);
}

// Each data member met before its metadata, measured from a second reading
// of the archive file, its other members skipped.
void archive_measure::second_pass()
{
    file_source file;
    if (const std::string failure = file.open(name_); !failure.empty()) {
        broken_ = failure;
        return;
    }
    tar_reader archive(file, {}, skipper_of(file));
    for (tar_member member; !stopped_ && archive.next(member) && broken_.empty();) {
        const auto found = by_data_.find(member.path);
        if (member.regular && found != by_data_.end() && recordings_[found->second].data_first) {
            measure_member(archive, recordings_[found->second], member.size);
        }
    }
    stopped_ = stopped_ || streams_stopped();
    if (!stopped_ && broken_.empty() && !archive.problem().empty()) {
        broken_ = archive.problem();
    }
}

void archive_measure::finish(bool seekable)
{
    const bool again = std::any_of(recordings_.begin(), recordings_.end(),
                                   [](const recording& r) { return r.measure && r.data_first; });
    if (seekable && again) {
        second_pass();
        if (stopped_) {
            finish_stopped();
            return;
        }
        if (!broken_.empty()) {
            say_broken();
            return;
        }
    }
    for (recording& r : recordings_) {
        if (!r.measure) {
            continue;
        }
        if (r.data_first) {
            say(r.meta, not_measurable("data_before_metadata",
                                       r.data + " comes before its metadata in the stream: not measured (an archive "
                                                "read through a pipe needs each NAME.sigmf-meta before its data)"));
        } else if (r.measure->sigmf->metadata_only) {
            say(r.meta, metadata_only(r.meta));
        } else {
            say(r.meta, not_measurable("missing_data", name_ + ": " + r.data + " is not in the archive"));
        }
    }
    for (const std::string& data : early_order_) {
        if (!by_data_.contains(data)) {
            const std::string meta = data.substr(0, data.size() - sigmf_data_suffix.size()) + std::string(sigmf_meta_suffix);
            say(data, bad_metadata(name_ + ": " + meta + " is not in the archive"));
        }
    }
    if (recordings_.empty() && early_order_.empty()) {
        report_(name_, bad_metadata(name_ + ": no SigMF recording (NAME.sigmf-meta) in the archive"));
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
        report_(name_, stopped_before_data(name_ + ": stopped by hand before a recording in it was read"));
    }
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
        report(name, measure_pair(*names, tone, request));
        return measure_outcome::done;
    }
    file_source file;
    if (const std::string failure = file.open(name); !failure.empty()) {
        report(name, unreadable(failure));
        return measure_outcome::done;
    }
    if (ends_with(name, sigmf_archive_suffix)) {
        return measure_archive(name, file, {}, &file, tone, request, report);
    }
    if (name == standard_input_name) {
        std::string start = first_block(file);
        if (is_tar_header({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()})) {
            return measure_archive(name, file, std::move(start), nullptr, tone, request, report);
        }
        prefixed_source source(std::move(start), file);
        report(name, measure_stream(source, std::nullopt, base_options(request), tone));
        return measure_outcome::done;
    }
    report(name, measure_stream(file, file.size(), base_options(request), tone));
    return measure_outcome::done;
}
