/*
 * Turns SigMF JSON into the checker's own structures and works out what they say about the
 * samples. Metadata bytes flow from a byte_source through source_buffer, which bounds what the
 * JSON parser must hold, into metadata_handler, which fills a sigmf_metadata while parsing,
 * without building a document tree. Problems found on the way are kept as text, and parse() picks
 * the one reported. The later functions work on the finished metadata: what lies outside the data,
 * whether channels divide it, and where the capture list breaks into parts. Collections, by
 * contrast, are parsed into a whole JSON document.
 */
#include "check/measure/sigmf.h"

#include "check/core/count_text.h"
#include "check/core/display_text.h"
#include "check/core/number_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <streambuf>

namespace qmt3642 {

namespace {

using json = nlohmann::json;

// The greatest sample position; sums that would pass it stop here instead of wrapping to a small
// number.
constexpr std::uint64_t far_end = std::numeric_limits<std::uint64_t>::max();

// A saturating sum. The test subtracts rather than adds, so it cannot wrap itself: with b = 5 and
// a = far_end - 1, a is above far_end - 5 and the result is far_end.
std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    return a > far_end - b ? far_end : a + b;
}

// A JSON number with a fraction or an exponent that is a whole number from
// 0 up, read exactly from its text (1000.0, 1e3, 2.497536E+6), never
// through a double: 9007199254740993.0 is itself, not 2^53. The text is
// one the parser took as a number.
std::optional<std::uint64_t> whole_number(std::string_view text)
{
    // Works on the decimal digits and a power of ten. 2.497536E+6 becomes the digits 2497536 and
    // exponent 6 - 6 = 0; 1000.0 becomes 10000 and -1, then 1 and 3 once its zeros are stripped;
    // 1.5 stays 15 and -1, which is no whole number.
    const bool negative = text.starts_with('-');
    text.remove_prefix(negative ? 1 : 0);
    const std::size_t e = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view power = text.substr(e + 1);
        const bool down = power.starts_with('-');
        power.remove_prefix(power.starts_with('-') || power.starts_with('+') ? 1 : 0);
        for (const char c : power) {
            // Stops growing at 1000000, so an exponent of many digits cannot overflow the integer.
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1000000);
        }
        exponent = down ? -exponent : exponent;
    }
    std::string digits;
    if (const std::size_t point = mantissa.find('.'); point != std::string_view::npos) {
        digits = std::string(mantissa.substr(0, point)) + std::string(mantissa.substr(point + 1));
        // Dropping the point multiplies the mantissa by ten for each digit after it, which the
        // exponent takes back.
        exponent -= static_cast<std::int64_t>(mantissa.size() - point - 1);
    } else {
        digits = std::string(mantissa);
    }
    // With nothing but zeros the search gives npos, and the min turns that into erasing the whole
    // string, the empty case tested next.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) {
        return std::uint64_t{0};  // 0, 0.0, -0.0, 0e7
    }
    // Tested only after zero has returned, so that -0.0 counts as 0 while -1.0 is refused.
    if (negative) {
        return std::nullopt;
    }
    // The digits hold a nonzero one by now, so the loop ends before the string is empty. Stripping
    // is needed for the exponent test below: without it 1000.0 would have exponent -1 and look
    // like a fraction.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    // A negative exponent left here means a real fraction. The greatest 64-bit value has 20
    // digits, so a longer number is refused before the append below can build a huge string of
    // zeros.
    if (exponent < 0 || static_cast<std::int64_t>(digits.size()) + exponent > 20) {
        return std::nullopt;
    }
    digits.append(static_cast<std::size_t>(exponent), '0');
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // True exactly when value * 10 + digit would pass the greatest value. 18446744073709551615
        // gets through; with a last digit of 6 the bound drops by one and the number is refused.
        if (value > (far_end - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// The fields read, by where they sit in the document.
enum class place { root, global, captures, capture, annotations, annotation, other };

// The parse's handler: follows where it is in the document, and keeps the
// fields read and the first thing wrong with them; everything else is
// passed over as it comes.
class metadata_handler final : public nlohmann::json_sax<json> {
public:
    // Keeps references to both arguments, so they have to outlive the handler.
    metadata_handler(sigmf_metadata& m, const sigmf_limits& limits) : m_(m), limits_(limits) {}

    bool null() override { return value(scalar{}); }
    bool boolean(bool v) override { return value(scalar{kind::boolean, 0, v, std::nullopt, nullptr}); }
    bool number_integer(number_integer_t v) override
    {
        // The parser gives negative integers here and the others to number_unsigned; -0 arrives as
        // 0 and is still a whole number.
        const auto whole = v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)) : std::nullopt;
        return value(scalar{kind::number, static_cast<double>(v), false, whole, nullptr});
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        return value(scalar{kind::number, static_cast<double>(v), false, v, nullptr});
    }
    // Read from its text where a field reads it.
    bool number_float(number_float_t, const string_t& text) override
    {
        // Integers too large for 64 bits come this way too, as their text, so whole_number is what
        // refuses them. The text belongs to the parser and is used only during this call.
        return value(scalar{kind::number, 0, false, std::nullopt, nullptr, &text});
    }
    bool string(string_t& v) override { return value(scalar{kind::string, 0, false, std::nullopt, &v}); }
    bool binary(binary_t&) override { return value(scalar{}); }

    // When deeper() refuses, false ends the parse without a parse_error, so too_deep and not
    // syntax_error tells why it stopped.
    bool start_object(std::size_t) override { return deeper() && open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return deeper() && open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override
    {
        // One key is enough, with no stack of them: a member's value follows its key at once, and
        // after a nested container closes the next member brings its own key.
        key_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // Returning false stops the parse without an exception; parse() turns the flag into the
        // message.
        syntax_error = true;
        return false;
    }

    bool syntax_error = false, too_deep = false;
    bool root_object = false, global_object = false, datatype_string = false;
    std::string datatype;
    std::optional<double> rate;
    bool rate_bad = false;
    // Each holds the message for one global field, or nothing while that field is good. They are
    // kept apart so that global_problem can report them in its own order, whatever their order in
    // the document.
    std::optional<std::string> num_channels_bad, offset_bad, trailing_bad, dataset_bad, metadata_only_bad, sha512_bad;
    std::string item_problem;  // the first capture or annotation that is wrong

private:
    enum class kind { none, boolean, number, string };
    // One JSON value of any simple type, in the form the fields ask for. The pointers refer to the
    // parser's strings and hold only while the value is being handled, so a field that keeps text
    // copies it.
    struct scalar {
        kind type = kind::none;
        double number = 0;
        bool flag = false;
        std::optional<std::uint64_t> whole;
        const std::string* text = nullptr;
        const std::string* number_text = nullptr;  // a number with a fraction or an exponent, as written

        // Empty for strings, booleans and null, whose `whole` is never set, so callers need no
        // separate test of the type.
        std::optional<std::uint64_t> whole_value() const { return number_text ? whole_number(*number_text) : whole; }
        // As the options read numbers: one that is subnormal or that
        // underflowed to 0 is no number (as for --rate).
        std::optional<double> number_value() const
        {
            if (type != kind::number) {
                return std::nullopt;
            }
            return number_text ? number_from_text(*number_text) : std::optional<double>(number);
        }
    };
    // One open object or array. The stack of these is the handler's whole knowledge of where it
    // is.
    struct frame {
        place where;
        bool object;
        std::size_t items = 0;  // an array's elements so far
    };

    // Where a value under the current key (or array element) goes.
    place child_place() const
    {
        // The key counts only directly inside the root object, so a "captures" nested deeper is
        // `other` and passed over. Elements of the two lists are recognised by their parent alone,
        // since the key is then still the list's own.
        if (stack_.empty()) {
            return place::root;
        }
        const frame& top = stack_.back();
        if (top.where == place::root && top.object) {
            if (key_ == "global") {
                return place::global;
            }
            if (key_ == "captures") {
                return place::captures;
            }
            if (key_ == "annotations") {
                return place::annotations;
            }
        }
        if (top.where == place::captures) {
            return place::capture;
        }
        if (top.where == place::annotations) {
            return place::annotation;
        }
        return place::other;
    }

    bool deeper()
    {
        // Tested before the container is pushed: with a depth of 3, three may be open at once and
        // the fourth is refused.
        too_deep = stack_.size() >= limits_.depth;
        return !too_deep;
    }

    bool open(bool object)
    {
        // The place has to be found before the push, while the parent is still on top of the
        // stack. A list or item of the wrong type is noted and entered as `other`, so nothing
        // inside it is read as a field, yet it is still pushed to match its close().
        place where = child_place();
        if (where == place::root) {
            root_object = object;
        } else if (where == place::global) {
            global_object = object;
        } else if ((where == place::captures || where == place::annotations) && object) {
            not_a_list(where);
            where = place::other;
        } else if (where == place::capture || where == place::annotation) {
            if (!object) {
                note_item(item_name(where, stack_.back().items) + " is not an object");
                where = place::other;
            } else {
                // Also before the push: begin_item reads the item's index from the array on top of
                // the stack.
                begin_item();
            }
        }
        stack_.push_back({where, object});
        return true;
    }

    bool close()
    {
        // The frame is popped first, so that count_element then counts the closed container in its
        // parent array. The index an item is named by was saved in index_ when it began.
        const frame top = stack_.back();
        stack_.pop_back();
        if (top.where == place::capture || top.where == place::annotation) {
            end_item(top.where);
        } else if (top.where == place::global) {
            offset_final();
        }
        count_element();
        return true;
    }

    void count_element()
    {
        // Each element is counted when it is complete, so while one is being read `items` is its
        // index from 0.
        if (!stack_.empty() && !stack_.back().object) {
            ++stack_.back().items;
        }
    }

    void note_item(const std::string& problem)
    {
        // Only the first problem is kept; later ones may merely follow from it.
        if (item_problem.empty()) {
            item_problem = problem;
        }
    }

    void not_a_list(place where)
    {
        note_item(std::string(where == place::captures ? "captures" : "annotations") + " is not an array");
    }

    static std::string item_name(place where, std::size_t index)
    {
        return std::string(where == place::capture ? "capture " : "annotation ") + std::to_string(index);
    }

    // Clears what the previous item left, so that a missing field is seen as missing and not taken
    // from the item before.
    void begin_item()
    {
        index_ = stack_.back().items;
        start_.reset();
        count_.reset();
        header_ = 0;
        capture_ = {};
    }

    void end_item(place where)
    {
        const std::string name = item_name(where, index_);
        // Fields may come in any order within an item, so whether it is complete and where it
        // belongs can be judged only at its end.
        if (!start_) {
            note_item(name + " has no core:sample_start");
        } else if (where == place::annotation) {
            ++m_.annotations.count;
            // An annotation's need depends on core:offset, which is settled once the global object
            // has closed. Those that come earlier wait in pending_, whose size is limited so that
            // the document cannot make it grow without end.
            if (global_closed_) {
                add_annotation(*start_, count_);
            } else if (pending_.size() < limits_.annotations_kept) {
                pending_.push_back({*start_, count_});
            } else {
                note_item("more than " + with_commas(limits_.annotations_kept) +
                          " annotations come before the global object (give it first)");
            }
        } else if (!m_.captures.empty() && *start_ < m_.captures.back().sample_start) {
            // Stored captures have strictly rising starts, which sigmf_segments relies on when it
            // subtracts neighbours and stops at the first one past the data. The number in the
            // message is the list's last index, which matches the document because a capture
            // skipped earlier has already taken the one message kept.
            note_item(name + " starts before capture " + std::to_string(m_.captures.size() - 1) +
                      " (captures go in order of core:sample_start)");
        } else if (!m_.captures.empty() && *start_ == m_.captures.back().sample_start) {
            note_item(name + " starts where capture " + std::to_string(m_.captures.size() - 1) +
                      " does (core:sample_start " + with_commas(*start_) + "): the two overlap");
        } else {
            capture_.sample_start = *start_;
            capture_.header_bytes = header_;
            m_.captures.push_back(std::move(capture_));
        }
    }

    bool value(const scalar& v)
    {
        // Handles simple values only; containers go through open(). A simple value where an object
        // or a list belongs is a problem, and one directly inside global, a capture or an
        // annotation is a field. Elsewhere it is dropped, though still counted if in an array.
        const place where = child_place();
        if (where == place::root) {
            root_object = false;
        } else if (where == place::global) {
            global_object = false;
        } else if (where == place::captures || where == place::annotations) {
            not_a_list(where);
        } else if (where == place::capture || where == place::annotation) {
            note_item(item_name(where, stack_.back().items) + " is not an object");
        } else if (!stack_.empty() && stack_.back().where == place::global) {
            global_field(v);
        } else if (!stack_.empty() && (stack_.back().where == place::capture || stack_.back().where == place::annotation)) {
            item_field(stack_.back().where, v);
        }
        count_element();
        return true;
    }

    void global_field(const scalar& v)
    {
        if (key_ == "core:datatype") {
            datatype_string = v.type == kind::string;
            // The text pointer is null for values that are not strings; the empty string stands
            // in, and datatype_string lets global_problem refuse it before the name is looked up.
            datatype = v.text != nullptr ? *v.text : std::string();
        } else if (key_ == "core:sample_rate") {
            const std::optional<double> number = v.number_value();
            // Written as "not greater than 0" so that a NaN is bad as well as zero and negative
            // rates.
            rate_bad = !number || !(*number > 0) || !std::isfinite(*number);
            rate = number.value_or(0);
        } else if (key_ == "core:num_channels") {
            const std::optional<std::uint64_t> channels = v.whole_value();
            if (!channels || *channels < 1) {
                num_channels_bad = "core:num_channels is not a whole number from 1 up";
            } else if (*channels > sigmf_channels_limit) {
                num_channels_bad = "core:num_channels is " + with_commas(*channels) + ", more than the " +
                                   with_commas(sigmf_channels_limit) + " channels the checker measures";
            } else {
                // Cleared as well as set, so when the key is repeated the last value decides.
                num_channels_bad.reset();
            }
            // Falls back to 1 with a bad value, so the field is never 0 for those who multiply or
            // divide by it.
            m_.num_channels = num_channels_bad ? 1 : *channels;
        } else if (key_ == "core:offset") {
            offset_bad = whole_field(v, m_.offset);
        } else if (key_ == "core:trailing_bytes") {
            trailing_bad = whole_field(v, m_.trailing_bytes);
        } else if (key_ == "core:dataset") {
            dataset_bad = dataset_field(v);
        } else if (key_ == "core:sha512") {
            sha512_bad = sha512_field(v);
        } else if (key_ == "core:metadata_only") {
            metadata_only_bad = v.type == kind::boolean ? std::nullopt
                                                        : std::optional<std::string>("core:metadata_only is not true or false");
            m_.metadata_only = v.flag;
        }
    }

    std::optional<std::string> whole_field(const scalar& v, std::uint64_t& field) const
    {
        // On a bad value the field keeps what it had, and the message returned is what marks it.
        const std::optional<std::uint64_t> whole = v.whole_value();
        if (!whole) {
            return key_ + " is not a whole number from 0 up";
        }
        field = *whole;
        return std::nullopt;
    }

    // The data file's SHA-512: 128 hex digits, in either case.
    std::optional<std::string> sha512_field(const scalar& v)
    {
        // The value of one hex digit, or -1 for other characters. The length and each character
        // are checked before the digest is built, so -1 never reaches the sum below.
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        const std::string* text = v.type == kind::string ? v.text : nullptr;
        if (text == nullptr || text->size() != 2 * sha512_digest_bytes ||
            !std::all_of(text->begin(), text->end(), [&](char c) { return digit(c) >= 0; })) {
            return "core:sha512 is not 128 hex digits";
        }
        sha512_digest digest{};
        for (std::size_t k = 0; k < digest.size(); ++k) {
            // Two digits make a byte, the high one first: "a5" gives 10 * 16 + 5 = 165.
            digest[k] = static_cast<std::uint8_t>(digit((*text)[2 * k]) * 16 + digit((*text)[2 * k + 1]));
        }
        m_.sha512 = digest;
        return std::nullopt;
    }

    // A file name beside the metadata: no folder, no way out of it.
    std::optional<std::string> dataset_field(const scalar& v)
    {
        if (v.type != kind::string) {
            return "core:dataset is not a string";
        }
        const std::string& name = *v.text;
        // Both kinds of slash are refused on every platform, so the same metadata is accepted or
        // refused alike everywhere.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return "core:dataset " + quoted_text(name) + " is not a file name (the data file sits beside the metadata)";
        }
        m_.dataset = name;
        return std::nullopt;
    }

    // What a capture says of itself: its frequency, time and place in the
    // recorder's stream.
    bool capture_field(const scalar& v)
    {
        // Returns whether the key was one of its own, even if the value was bad; item_field goes
        // on to the sample fields only when it was not.
        const std::string name = item_name(place::capture, index_) + " " + key_;
        if (key_ == "core:frequency") {
            const std::optional<double> number = v.number_value();
            if (!number || !std::isfinite(*number)) {
                note_item(name + " is not a number");
            }
            capture_.frequency_hz = number;
        } else if (key_ == "core:datetime") {
            capture_.datetime = v.text != nullptr ? *v.text : std::string();
            capture_.time = sigmf_time_of(capture_.datetime);
            if (!capture_.time) {
                note_item(name + " is not a time such as 2024-05-01T12:00:00.125Z (ISO 8601, UTC)");
            }
        } else if (key_ == "core:global_index") {
            capture_.global_index = v.whole_value();
            if (!capture_.global_index) {
                note_item(name + " is not a whole number from 0 up");
            }
        } else {
            return false;
        }
        return true;
    }

    void item_field(place where, const scalar& v)
    {
        if (where == place::capture && capture_field(v)) {
            return;
        }
        // core:sample_count is read in annotations alone and core:header_bytes in captures alone;
        // in the other kind of item they are passed over like unknown keys.
        const bool start = key_ == "core:sample_start";
        const bool count = where == place::annotation && key_ == "core:sample_count";
        const bool header = where == place::capture && key_ == "core:header_bytes";
        if (!start && !count && !header) {
            return;
        }
        const std::optional<std::uint64_t> whole = v.whole_value();
        if (!whole) {
            note_item(item_name(where, index_) + " " + key_ + " is not a whole number from 0 up");
        } else if (start) {
            start_ = whole;
        } else if (count) {
            count_ = whole;
        } else {
            header_ = *whole;
        }
    }

    // An annotation once core:offset is known: counted if it starts before
    // it, else kept as the samples it needs from there: up to its end, or
    // without core:sample_count, past its start (none for one at the start).
    void add_annotation(std::uint64_t start, std::optional<std::uint64_t> count)
    {
        // Refusing earlier starts first keeps the subtraction below from wrapping.
        if (start < m_.offset) {
            ++m_.annotations.before_offset;
            return;
        }
        const std::uint64_t from = start - m_.offset;
        // With an offset of 100, a start of 150 and a count of 20, the need is 50 + 20 = 70
        // samples. Without a count it is 51, enough to hold the sample at the start, and a start
        // of 100 needs 0. Huge counts saturate instead of wrapping to a small need.
        m_.annotations.add(count ? add(from, *count) : from == 0 ? 0 : add(from, 1));
    }

    // Runs as the global object closes, when core:offset can no longer change. The annotations
    // that waited are added now, and end_item adds later ones directly.
    void offset_final()
    {
        global_closed_ = true;
        for (const sigmf_annotation& a : pending_) {
            add_annotation(a.sample_start, a.sample_count);
        }
        pending_ = {};
    }

    sigmf_metadata& m_;
    const sigmf_limits& limits_;
    bool global_closed_ = false;
    std::vector<sigmf_annotation> pending_;  // annotations before the global object
    std::vector<frame> stack_;
    std::string key_;
    std::size_t index_ = 0;
    std::optional<std::uint64_t> start_, count_;
    std::uint64_t header_ = 0;
    sigmf_capture capture_;  // the capture being read: its other fields
};

// The bytes of a byte_source as a stream buffer, for the parser, in the
// parser's bounded memory: its lexer keeps every character since the last
// string or number began (whitespace too), and a whole string or number.
// So a run of whitespace outside strings is passed on as one space, and
// past a string, a number or a run of other characters longer than its
// limit the text ends there, the reason kept: once the parser asks for
// more, the text was good up to that point.
class source_buffer final : public std::streambuf {
public:
    // Keeps references to the source and the limits, which have to outlive the buffer.
    source_buffer(byte_source& source, const sigmf_limits& limits) : source_(source), limits_(limits) {}

    // Why the text was cut short, once the parser asked for more; or empty.
    std::string problem() const { return asked_past_cut_ ? cut_ : std::string(); }

private:
    int_type underflow() override
    {
        std::size_t out = 0;
        // A whole block may be whitespace that pass() drops. Reading on until something comes out
        // matters, because an empty result would look to the parser like the end of the text.
        while (out == 0 && cut_.empty()) {
            const std::size_t got = source_.read(raw_.data(), raw_.size());
            if (got == 0) {
                return traits_type::eof();
            }
            out = pass(got);
        }
        // Nothing is left before the cut and the parser wants more: only now does the cut count as
        // the problem. A parser that had already stopped at an earlier error never gets here, and
        // that error is reported instead.
        if (out == 0) {
            asked_past_cut_ = true;
            return traits_type::eof();
        }
        setg(block_.data(), block_.data(), block_.data() + out);
        // The conversion goes through traits_type so that a byte of 0xFF is not mistaken for end
        // of file.
        return traits_type::to_int_type(block_[0]);
    }

    // The characters of raw_[0, got) the parser is to see, into block_.
    std::size_t pass(std::size_t got)
    {
        // Each byte read gives at most one byte out, so block_, as large as raw_, cannot overflow.
        // The state lives in members because a string, number or run may go on into the next
        // block.
        std::size_t out = 0;
        for (std::size_t k = 0; k < got && cut_.empty(); ++k) {
            if (in_string_ && !escaped_) {
                // The plain characters of a string, at once, within its limit.
                const std::uint8_t* from = raw_.data() + k;
                // Within a string run_ never exceeds the limit, as passing it cuts the text, so
                // the subtraction cannot wrap.
                std::size_t plain = std::min(got - k, limits_.string - run_);
                // The second search covers only what lies before the first quote, so `plain` ends
                // at whichever special character comes first.
                for (const int special : {'"', '\\'}) {
                    if (const void* at = std::memchr(from, special, plain); at != nullptr) {
                        plain = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - from);
                    }
                }
                const std::uint8_t* stop = from + plain;
                std::copy(from, stop, block_.data() + out);
                out += plain;
                run_ += plain;
                k += plain;
                if (k == got) {
                    break;
                }
            }
            // After the fast copy this is the quote, the backslash or the first character at the
            // limit. With a limit of 5, "abcde" fills the run and its closing quote ends it
            // normally, while the f of "abcdef" makes the run 6 and cuts the text.
            const char c = static_cast<char>(raw_[k]);
            if (in_string_) {
                // The order matters: escaped_ still speaks of the previous character here, so an
                // escaped quote does not end the string, and of two backslashes the second does
                // not escape what follows.
                in_string_ = escaped_ || c != '"';
                escaped_ = !escaped_ && c == '\\';
                if (in_string_ && ++run_ > limits_.string) {
                    cut_ = "a string longer than " + with_commas(limits_.string) + " bytes";
                    break;
                }
                if (!in_string_) {
                    start_plain();
                }
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                // The first character of a whitespace run is let through, so that 12 34 remains
                // two numbers and does not join into 1234; the rest are dropped.
                if (space_) {
                    continue;
                }
                space_ = true;
                if (number_) {
                    start_plain();
                }
                if (!grow_plain()) {
                    break;
                }
            } else if (c == '"') {
                in_string_ = true;
                space_ = escaped_ = number_ = false;
                // (The opening quote is not counted; the run is what stands between the quotes.)
                run_ = 0;
            } else if (c == '-' || (c >= '0' && c <= '9') || (number_ && (c == '.' || c == 'e' || c == 'E' || c == '+'))) {
                // The point, e, E and + belong to a number only once one has begun, so the e of
                // true is plain text. A number's first character starts a new count, whatever
                // plain run came before.
                run_ = number_ ? run_ + 1 : 1;
                number_ = true;
                space_ = false;
                if (run_ > limits_.number) {
                    cut_ = "a number longer than " + with_commas(limits_.number) + " characters";
                    break;
                }
            } else {
                if (number_) {
                    start_plain();
                }
                space_ = number_ = false;
                if (!grow_plain()) {
                    break;
                }
            }
            block_[out++] = c;
        }
        return out;
    }

    // Ends a string or number: the plain characters after it are counted afresh, so the plain
    // limit applies only to stretches without either.
    void start_plain()
    {
        number_ = false;
        run_ = 0;
    }

    // Counts one plain character and returns false at the cut; the caller then leaves its loop
    // without passing that character on.
    bool grow_plain()
    {
        if (++run_ > limits_.plain_run) {
            cut_ = "more than " + with_commas(limits_.plain_run) +
                   " bytes of brackets, commas, true, false and null in a row without a string or number";
            return false;
        }
        return true;
    }

    byte_source& source_;
    const sigmf_limits& limits_;
    std::array<std::uint8_t, 65536> raw_{};
    std::array<char, 65536> block_{};
    bool in_string_ = false, escaped_ = false, space_ = false, number_ = false;
    std::size_t run_ = 0;  // characters of the current string, number, or run of others
    std::string cut_;
    bool asked_past_cut_ = false;
};

// Gives the first problem of the global object, or an empty string. The order is fixed: structure,
// datatype, rate, then the remaining fields. Along the way it stores the format and the sample
// rate, each only once it has been found good.
std::string global_problem(const metadata_handler& h, sigmf_metadata& m)
{
    if (!h.root_object || !h.global_object) {
        return "no global object";
    }
    if (!h.datatype_string) {
        return "global has no core:datatype";
    }
    const auto format = sample_format_of_sigmf(h.datatype);
    if (!format) {
        return "core:datatype " + quoted_text(h.datatype) + " is not a SigMF datatype (" + sigmf_datatype_rule + ")";
    }
    m.format = *format;
    if (h.rate_bad) {
        return "core:sample_rate is not a positive number";
    }
    m.sample_rate = h.rate;
    for (const auto* bad : {&h.num_channels_bad, &h.offset_bad, &h.trailing_bad, &h.dataset_bad, &h.metadata_only_bad,
                            &h.sha512_bad}) {
        if (*bad) {
            return **bad;
        }
    }
    return {};
}

sigmf_metadata parse(std::istream& in, const source_buffer& buffer, const byte_source& source, const sigmf_limits& limits)
{
    sigmf_metadata m;
    // A limit of 0 still keeps one need, the largest.
    m.annotations.kept = std::max<std::size_t>(limits.annotations_kept, 1);
    metadata_handler handler(m, limits);
    // The last argument makes text after the document an error. The result is not looked at,
    // because the handler's flags and the buffer say why a parse stopped.
    json::sax_parse(in, &handler, json::input_format_t::json, true);
    // The order goes from cause to consequence. A failed read or a cut ends the text early, which
    // the parser then sees as a syntax error, so these are asked about before "not valid JSON".
    // Problems with single items come last, after those of the global object.
    if (source.error() != 0) {
        m.problem = std::string("cannot read: ") + std::strerror(source.error());
    } else if (handler.too_deep) {
        m.problem = "nested deeper than " + std::to_string(limits.depth) + " levels";
    } else if (const std::string cut = buffer.problem(); !cut.empty()) {
        m.problem = cut;
    } else if (handler.syntax_error) {
        m.problem = "not valid JSON";
    } else if (m.problem = global_problem(handler, m); m.problem.empty()) {
        m.problem = handler.item_problem;
    }
    // With a problem, no captures or annotations are handed on, since they may be a partial list;
    // only the limit on needs is put back.
    if (!m.problem.empty()) {
        m.captures = {};
        const std::size_t kept = m.annotations.kept;
        m.annotations = {};
        m.annotations.kept = kept;
    }
    m.annotations.add_done();
    return m;
}

}  // namespace

sigmf_metadata read_sigmf_metadata(byte_source& source, const sigmf_limits& limits)
{
    // The buffer is declared before the stream that points to it, so it is destroyed after it. Its
    // two 64 KiB blocks sit on the stack.
    source_buffer buffer(source, limits);
    std::istream in(&buffer);
    return parse(in, buffer, source, limits);
}

sigmf_metadata read_sigmf_metadata(std::string_view text, const sigmf_limits& limits)
{
    // Text in memory takes the same path as a file, so the same limits and messages apply.
    memory_source source({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return read_sigmf_metadata(source, limits);
}

// Lets the list grow to twice `kept` before trimming, so the linear cost of a trim is spread over
// at least `kept` additions. The list may therefore hold more than `kept` needs until add_done is
// called at the end.
void sigmf_annotations::add(std::uint64_t need)
{
    needs.push_back(need);
    if (needs.size() >= 2 * kept) {
        add_done();
    }
}

// Keeps the `kept` largest needs, the others counted.
void sigmf_annotations::add_done()
{
    // With kept = 2 and needs 5, 9, 1, 7, the partition leaves 7 and 9 after the cut; 5 and 1 go,
    // so dropped rises by 2 and dropped_need becomes at least 5. No full sort is needed, as only
    // the split matters.
    if (needs.size() > kept) {
        const auto cut = needs.end() - static_cast<std::ptrdiff_t>(kept);
        std::nth_element(needs.begin(), cut, needs.end());
        dropped_need = std::max(dropped_need, *std::max_element(needs.begin(), cut));
        dropped += static_cast<std::uint64_t>(cut - needs.begin());
        needs.erase(needs.begin(), cut);
    }
    // Gives spare memory back once it exceeds a quarter of the list plus 64 entries, so small
    // lists are not reallocated for little gain.
    if (needs.capacity() > needs.size() + needs.size() / 4 + 64) {
        needs.shrink_to_fit();
    }
}

sigmf_ignored sigmf_outside(const sigmf_metadata& metadata, std::uint64_t samples)
{
    sigmf_ignored ignored;
    for (const sigmf_capture& c : metadata.captures) {
        // A segment from the data's end on holds no sample (a recorder stopped early).
        ignored.captures += c.sample_start > samples || (c.sample_start == samples && samples != 0) ? 1 : 0;
    }
    const sigmf_annotations& a = metadata.annotations;
    ignored.annotations = a.before_offset + static_cast<std::uint64_t>(std::count_if(
                                                a.needs.begin(), a.needs.end(), [&](std::uint64_t need) { return need > samples; }));
    // No dropped need is larger than a kept one. So if the largest dropped need fits in the data,
    // all dropped ones do and the count above is exact; if it does not, some outside annotations
    // are missing from the count, which this flag says.
    ignored.uncounted = a.dropped != 0 && a.dropped_need > samples;
    return ignored;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that the leap day falls at the end of a year and the month
    // formula needs no leap case. January 1970 becomes month 10 of 1969.
    y -= m <= 2 ? 1 : 0;
    // Division towards minus infinity: January of year 0 gives y = -1, which belongs to era -1 as
    // its year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the count for 1970-01-01 itself. For that
    // date era is 4, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// `count` digits at `at` as a number, moving past them.
std::optional<unsigned> digits_at(std::string_view text, std::size_t& at, std::size_t count)
{
    // On failure `at` stays where it was, here and at a character that is no digit.
    if (text.size() < at + count) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[at + k];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    at += count;
    return value;
}

// Moves past the character only when it is there, so callers can try one alternative after
// another.
bool char_at(std::string_view text, std::size_t& at, char c)
{
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// Whether `next` begins a new part instead of continuing `before`. Each test needs its fields on
// both sides and is skipped otherwise, so captures that say nothing of themselves are joined.
// `frequency` is the current part's, which may come from a capture earlier than `before`.
bool later_part(const sigmf_capture& before, const sigmf_capture& next, std::optional<double> frequency,
                std::optional<double> rate)
{
    // Cannot wrap, as the parsed captures have rising starts.
    const std::uint64_t between = next.sample_start - before.sample_start;
    if (frequency && next.frequency_hz && *frequency != *next.frequency_hz) {
        return true;  // retuned
    }
    // The recorder's index has to advance by as many samples as the file does: starts 0 and 1000
    // with indices 5000 and 6000 continue, 5000 and 6200 do not. The smaller-than test comes first
    // so the subtraction cannot wrap.
    if (before.global_index && next.global_index &&
        (*next.global_index < *before.global_index || *next.global_index - *before.global_index != between)) {
        return true;  // samples lost (or repeated) between them
    }
    if (before.time && next.time && rate) {
        // Whole seconds are subtracted as integers and fractions apart. As one double, a
        // present-day time in seconds would keep steps of only about 0.2 microseconds.
        const double seconds = static_cast<double>(next.time->seconds - before.time->seconds) +
                               (next.time->fraction - before.time->fraction);
        const double expected = static_cast<double>(between) / *rate;
        // Allows at least one sample period, since a time stamp cannot be expected to agree more
        // finely than that. At rate 1000, captures 5000 samples apart are expected 5 s apart.
        return std::abs(seconds - expected) > std::max(sigmf_time_tolerance, 1 / *rate);
    }
    return false;
}

}  // namespace

std::optional<sigmf_time> sigmf_time_of(std::string_view text)
{
    // Each piece is tried in turn and all are judged together below. A piece that fails leaves
    // `at` in place, so reading on is harmless.
    std::size_t at = 0;
    const auto year = digits_at(text, at, 4);
    const bool dash1 = char_at(text, at, '-');
    const auto month = digits_at(text, at, 2);
    const bool dash2 = char_at(text, at, '-');
    const auto day = digits_at(text, at, 2);
    const bool t = char_at(text, at, 'T') || char_at(text, at, 't');
    const auto hour = digits_at(text, at, 2);
    const bool colon1 = char_at(text, at, ':');
    const auto minute = digits_at(text, at, 2);
    const bool colon2 = char_at(text, at, ':');
    const auto second = digits_at(text, at, 2);
    // A second of 60 is let through for leap seconds; in the sum below it equals second 0 of the
    // next minute.
    if (!year || !month || !day || !hour || !minute || !second || !dash1 || !dash2 || !t || !colon1 || !colon2 ||
        *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    sigmf_time time;
    if (char_at(text, at, '.')) {
        double scale = 0.1;
        const std::size_t from = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
            time.fraction += (text[at] - '0') * scale;
        }
        if (at == from) {
            return std::nullopt;
        }
    }
    std::int64_t offset = 0;
    if (!char_at(text, at, 'Z') && !char_at(text, at, 'z')) {
        const bool ahead = char_at(text, at, '+');
        if (!ahead && !char_at(text, at, '-')) {
            return std::nullopt;
        }
        const auto hours = digits_at(text, at, 2);
        const bool colon = char_at(text, at, ':');
        const auto minutes = digits_at(text, at, 2);
        if (!hours || !colon || !minutes || *hours > 23 || *minutes > 59) {
            return std::nullopt;
        }
        // The offset is how far local time is ahead of UTC, so it is subtracted below: 12:00+02:00
        // gives 7200 and becomes 10:00 UTC.
        offset = (ahead ? 1 : -1) * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
    }
    // Anything left after the zone makes the whole text no time.
    if (at != text.size()) {
        return std::nullopt;
    }
    time.seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    // Adding up many digits, as in .99999999999999999999, can round to 1.0; the fraction is held
    // below 1 so the seconds stay the whole part.
    time.fraction = std::min(time.fraction, std::nextafter(1.0, 0.0));
    return time;
}

// Empty when the data holds whole multi-channel samples. Two channels of ci16_le make frames of 4
// * 2 = 8 bytes, so 24 bytes pass and 20 do not. One channel is not checked here, and testing that
// first also keeps a count of 0 from reaching the division.
std::string sigmf_channels_problem(const sigmf_metadata& metadata, std::uint64_t sample_bytes)
{
    const std::uint64_t channels = metadata.num_channels;
    const std::uint64_t frame = format_info(metadata.format).sample_bytes * channels;
    if (channels <= 1 || sample_bytes % frame == 0) {
        return {};
    }
    return "core:num_channels " + with_commas(channels) + " does not divide the data: " +
           plural(sample_bytes, "byte", "bytes") + " of samples are not a whole number of " + with_commas(channels) +
           "-channel samples of " + with_commas(frame) + " bytes";
}

// Joins captures that continue one another into parts. Captures at 0, 1000 and 5000 with a retune
// only at the last give two parts: one from 0 with 5000 samples, and one from 5000 whose segment
// is 2, the capture's index and not the part's.
std::vector<sigmf_part> sigmf_segments(const sigmf_metadata& metadata, std::optional<std::uint64_t> data_samples)
{
    std::vector<sigmf_part> parts;
    const std::vector<sigmf_capture>& captures = metadata.captures;
    std::optional<double> frequency;  // the part's, as its captures give it
    for (std::size_t k = 0; k < captures.size(); ++k) {
        const sigmf_capture& c = captures[k];
        // The starts rise, so every later capture is outside too. The first capture is exempt, as
        // it opens the part that begins the data.
        if (k != 0 && data_samples && c.sample_start >= *data_samples) {
            break;  // outside the data: ignored, as it is counted
        }
        if (k == 0 || later_part(captures[k - 1], c, frequency, metadata.sample_rate)) {
            sigmf_part part;
            part.segment = k;
            // The first part begins at sample 0 even if the first capture starts later, so the
            // parts leave no samples before them.
            part.sample_start = k == 0 ? 0 : c.sample_start;
            part.frequency_hz = c.frequency_hz;
            part.datetime = c.datetime;
            // A part's length is known only when the next one begins; the last part's `samples` is
            // not set here.
            if (!parts.empty()) {
                parts.back().samples = part.sample_start - parts.back().sample_start;
            }
            parts.push_back(std::move(part));
            frequency = c.frequency_hz;
        } else if (!frequency) {
            // Captures before this one gave no frequency, so the first that does sets what later
            // ones are compared with.
            frequency = c.frequency_hz;
        }
    }
    if (parts.empty()) {
        parts.emplace_back();
    }
    // A single part is the whole recording and carries no segment number.
    if (parts.size() == 1) {
        parts[0].segment.reset();
    }
    return parts;
}

sigmf_collection read_sigmf_collection(std::string_view text)
{
    sigmf_collection collection;
    // With exceptions turned off, bad JSON gives a discarded value, which is tested first.
    const json document = json::parse(text, nullptr, false);
    // Drops the streams read so far, so a collection with a problem never carries a partial list.
    const auto fail = [&](std::string problem) {
        collection.problem = std::move(problem);
        collection.streams.clear();
        return collection;
    };
    if (document.is_discarded()) {
        return fail("not valid JSON");
    }
    // The contains() tests are needed before each [] on a const document, where looking up an
    // absent key is not allowed.
    if (!document.is_object() || !document.contains("collection") || !document["collection"].is_object()) {
        return fail("no collection object");
    }
    const json& object = document["collection"];
    if (!object.contains("core:streams") || !object["core:streams"].is_array()) {
        return fail("collection has no core:streams list");
    }
    std::size_t index = 0;
    for (const json& stream : object["core:streams"]) {
        const std::string name_of = "core:streams " + std::to_string(index++);
        // A recording object {"name": ..., "hash": ...}, or the older tuple [name, hash].
        const json* name = nullptr;
        if (stream.is_object() && stream.contains("name")) {
            name = &stream["name"];
        } else if (stream.is_array() && !stream.empty()) {
            name = &stream[0];
        }
        if (name == nullptr || !name->is_string()) {
            return fail(name_of + " has no name");
        }
        const std::string& base = name->get_ref<const std::string&>();
        // Beside the collection or in a folder under it: never a path from
        // the root, a drive, or a way up.
        bool escapes = base.empty() || base.front() == '/' || base.front() == '\\' || base.find('\0') != std::string::npos ||
                       (base.size() >= 2 && base[1] == ':');
        // Walks the pieces between slashes of either kind and refuses empty ones, "." and "..".
        // The bound includes base.size() so that a trailing slash is caught: "a/" gives "a" and
        // then an empty piece. "a/b" gives two good ones and ends with from = 4.
        for (std::size_t from = 0; from <= base.size() && !escapes;) {
            const std::size_t to = std::min(base.find_first_of("/\\", from), base.size());
            const std::string_view piece = std::string_view(base).substr(from, to - from);
            escapes = piece == ".." || piece.empty() || piece == ".";
            from = to + 1;
        }
        if (escapes) {
            return fail(name_of + " name " + quoted_text(base) +
                        " leads out of the collection's folder (a recording is named from there, without .. or a "
                        "path from the root)");
        }
        collection.streams.push_back(base);
    }
    if (collection.streams.empty()) {
        return fail("core:streams names no recording");
    }
    return collection;
}

// Gives both file names of a recording from either one of them. A name without one of the two
// suffixes, or consisting of a suffix alone, gives nothing.
std::optional<sigmf_names> sigmf_recording(std::string_view name)
{
    for (const std::string_view suffix : {sigmf_meta_suffix, sigmf_data_suffix}) {
        if (name.ends_with(suffix) && name.size() > suffix.size()) {
            const std::string base(name.substr(0, name.size() - suffix.size()));
            return sigmf_names{base + std::string(sigmf_meta_suffix), base + std::string(sigmf_data_suffix)};
        }
    }
    return std::nullopt;
}

}  // namespace qmt3642
