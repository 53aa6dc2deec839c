#include "check/report/capture_plot.h"
#include "check/report/histogram_plot.h"
#include "check/report/measure_plot.h"
#include "check/report/report.h"
#include "check/report/tone_plot.h"

namespace qmt3642 {

result_picture_svg result_picture(const check_result& result)
{
    if (result.measurement || result.verdict == check_verdict::bad_metadata) {
        if (!result.measurement || result.measurement->problem != measure_problem::none) {
            return {std::nullopt, "nothing measured"};
        }
        // With --histogram, the picture is the linearity's.
        if (result.histogram) {
            if (result.histogram->problem != histogram_problem::none) {
                return {std::nullopt, "nothing measured"};
            }
            return {histogram_plot_svg(*result.histogram), ""};
        }
        return {measure_plot_svg(*result.measurement), ""};
    }
    if (auto capture = capture_plot_svg(result)) {
        return {std::move(capture), ""};
    }
    if (result.tone_levels.empty()) {
        return {std::nullopt, "not a tone file"};
    }
    return {tone_plot_svg(result.tone_levels), ""};
}

}  // namespace qmt3642
