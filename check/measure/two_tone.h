// Two tones in one capture, asked for (--tones 2), never found by
// themselves: the two tones' levels, the second- and third-order
// intermodulation products, and the third-order intercept as MATLAB's
// toi gives it, read from the windowed power spectrum the measurement
// makes of its first record (tone_periodogram.h).
//
// The stronger tone is the strongest bin beyond DC's lobe; the other, the
// strongest bin beyond the lobes of DC, of the first, of its image and of
// its harmonics 2 to 6 (its own products, not a second tone), when it
// stands 20 dB above the median bin and within 20 dB of the first (a
// weaker peak is a spur beside one tone); else the capture holds one tone. f1 is the lower of the two in signed
// frequency, f2 the higher. A complex capture's products lie on the
// signed axis, wrapped into the band: f1 + f2 and f2 - f1 (second order),
// 2 f1 - f2 and 2 f2 - f1 (third order). A real capture (its spectrum the
// two-sided one of a real signal) has the tones at positive frequencies,
// each component's power the sum of its two sides, and its products
// folded onto 0 .. 0.5 as toi reads them.
//
// Each component's power is the sum of its bins within lobe_bins of its
// frequency over the window's ENBW; a product whose bin lies within the
// lobe of a tone, DC or an earlier product is not separate, and has no
// level. Levels are in dBFS; a product's dBc is against the mean of the
// two tones' levels in dB. IMD2 and IMD3 are the stronger product of each
// order; the intercept, toi's: the tones' mean level in dB plus half its
// distance above the mean level in dB of the two third-order products.
#pragma once

#include "check/core/result_fields.h"
#include "check/core/field_limit.h"
#include "check/measure/tone_periodogram.h"

#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

struct two_tone_component {
    const char* name = "";  // "f1", "f2", "f1+f2", "f2-f1", "2f1-f2", "2f2-f1"
    int order = 1;
    double cycles = 0;  // per sample
    std::optional<double> hz;
    bool separate = true;
    double level_dbfs = 0;  // with separate and power
    double level_dbc = 0;
    bool has_power = false;
};

struct two_tone_figures {
    // Nothing, or why the capture has no second tone ("one_tone").
    std::string problem;
    std::string problem_text;
    two_tone_component f1, f2;
    std::vector<two_tone_component> products;  // f1+f2, f2-f1, 2f1-f2, 2f2-f1
    std::optional<double> imd2_dbc, imd3_dbc, toi_dbfs;
    std::vector<std::pair<const char*, std::string>> absent;  // a figure not given, and why
};

// The two tones of `spectrum`, whose full scale is `full_scale_power` in
// its units; `real` for a real signal's spectrum; `rate_hz` to give the
// frequencies in Hz.
two_tone_figures two_tones_of(const power_spectrum& spectrum, double full_scale_power, bool real,
                              std::optional<double> rate_hz);

// Its fields in the JSON report's "two_tones" object, and those a limit may name.
result_fields<two_tone_figures> two_tone_fields();
result_fields<two_tone_component> two_tone_component_fields();
std::vector<field_name> two_tone_limit_fields();

}  // namespace qmt3642
