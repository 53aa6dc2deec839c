#include "check/result/check_result.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace qmt3642 {

namespace {

// In the order of check_verdict.
constexpr const char* verdict_ids[] = {
    "exact_file", "damaged_file", "prbs_capture", "tone_capture",   "too_short",      "not_recognised",
    "empty",      "unreadable",   "measured",     "limit_not_met", "not_measurable", "bad_metadata",
    "not_checked",
};
static_assert(std::size(verdict_ids) == static_cast<std::size_t>(check_verdict::not_checked) + 1);

}  // namespace

const char* verdict_id(check_verdict verdict)
{
    return verdict_ids[static_cast<std::size_t>(verdict)];
}

const char* limit_state_id(limit_state state)
{
    switch (state) {
    case limit_state::met_so_far:
        return "met_so_far";
    case limit_state::not_met:
        return "not_met";
    case limit_state::not_yet_provable:
        break;
    }
    return "not_yet_provable";
}

const char* limit_state_text(limit_state state)
{
    switch (state) {
    case limit_state::met_so_far:
        return "met so far";
    case limit_state::not_met:
        return "not met";
    case limit_state::not_yet_provable:
        break;
    }
    return "not yet provable";
}

const char* stream_end_id(stream_end end)
{
    switch (end) {
    case stream_end::end_of_input:
        return "end_of_input";
    case stream_end::duration:
        return "duration";
    case stream_end::bits:
        return "bits";
    case stream_end::until:
        return "until";
    case stream_end::signal:
        break;
    }
    return "signal";
}

check_result unreadable(int error)
{
    return unreadable(std::strerror(error != 0 ? error : EIO));
}

check_result unreadable(const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::unreadable;
    result.error = reason;
    return result;
}

check_result not_checked()
{
    check_result result;
    result.verdict = check_verdict::not_checked;
    return result;
}

check_result bad_metadata(const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::bad_metadata;
    result.error = reason;
    return result;
}

check_result not_measurable(const std::string& problem, const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::not_measurable;
    result.problem = problem;
    result.error = reason;
    return result;
}

}  // namespace qmt3642
