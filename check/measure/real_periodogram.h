// What the windowed spectrum of a real signal says about its strongest
// tone, read one-sided as MATLAB's snr, sinad, sfdr and thd read a real
// input: bin k of 0 .. N/2 holds the powers at +k and -k (the two are the
// same for a real record) and frequencies are 0 .. half the rate. The
// components are the tone at f, the DC, and the harmonics 2 to 6 at kf;
// a harmonic above half the rate is left out (it counts as noise), unless
// the folded harmonics are asked for, which are then looked for where they
// alias to. A real signal has no image. Each component owns the bins within
// the settings' component_bins of its frequency (lobe_bins by default), as
// in tone_periodogram.h; a lobe that reaches past DC or half the rate folds
// back onto the bins there. The harmonics looked for are 2 to the settings'
// harmonic_last.
#pragma once

#include "check/measure/periodogram_settings.h"
#include "check/measure/tone_periodogram.h"

#include <cstdint>
#include <vector>

namespace qmt3642 {

struct real_spectral_figures {
    std::uint64_t length = 0;  // N, of the two-sided transform
    double enbw_bins = 0;
    spectral_component tone, dc;
    std::vector<spectral_component> harmonics;  // those looked for, by order
    double harmonic_power = 0;                  // THD's sum
    bool harmonic_apart = false;                // some harmonic's bin was its own
    double noise_power = 0;                     // over the whole band
    spectral_component worst_spur;              // the largest harmonic or other spur; DC is not a spur
};

// Reads the figures for the tone at `cycles` per sample (0 < cycles < 0.5)
// from the spectrum of a real record (its Q zero).
real_spectral_figures read_real_spectrum(const power_spectrum& spectrum, double cycles, bool fold_harmonics,
                                         const spectrum_settings& settings = {});

}  // namespace qmt3642
