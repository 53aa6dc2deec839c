// The windowed power spectrum of a record of complex samples, and what is
// read from it about its strongest tone: the powers of the tone, the DC,
// the image at -f, the harmonics 2 to 6 at +kf and at -kf (wrapped modulo
// the rate, without mirroring: complex sampling does not fold), the worst
// spur, and the noise.
//
// The window is the 7-term Blackman-Harris (periodic), whose sidelobes lie
// below -180 dB and whose main lobe spans +-7 bins; each component owns the
// bins within 7 bins of its frequency. Powers are in the record's units
// squared: bin k holds |sum w[n] x[n] e^{-2pi j kn/N}|^2 / (sum w)^2, which
// is a tone's power when it lies on the bin, and a component's power is the
// sum over its bins divided by the window's equivalent noise bandwidth
// (ENBW, in bins). The noise is every bin no component owns, scaled to the
// whole band (the owned bins are taken to hold the mean noise). The
// transform is KissFFT's, in single precision.
//
// Those are the defaults of spectrum_settings (periodogram_settings.h): the
// window, the bins a component owns, the highest harmonic and an analysis
// band may be set instead.
#pragma once

#include "check/measure/periodogram_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

inline constexpr std::size_t window_terms = 7;
inline constexpr std::array<double, window_terms> blackman_harris7{
    0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
    0.01081174209837, 0.00077658482522, 0.00001388721735};
inline constexpr int lobe_bins = 7;          // each component owns its frequency +- 7 bins
inline constexpr int harmonic_first = 2;
inline constexpr int harmonic_last = 6;
static_assert(spectrum_settings{}.component_bins == lobe_bins && spectrum_settings{}.harmonic_last == harmonic_last);
static_assert(window_table[3].kind == window_kind::blackman_harris_7 && window_table[3].a[6] == blackman_harris7[6]);

// The longest length of factors 2, 3 and 5 only (KissFFT's fast radices)
// at most `count`.
std::size_t spectrum_length(std::size_t count);

struct power_spectrum {
    std::vector<float> bins;  // k = 0 .. N-1, frequency k/N cycles per sample (wrapped)
    double enbw_bins = 0;
};
// The spectrum of i[0..n), q[0..n); n from spectrum_length. A long
// record's window and transform are cut into tasks by n alone, for up to
// `threads` threads: the bins are the same bits on any number.
power_spectrum windowed_spectrum(const float* i, const float* q, std::size_t n,
                                 const spectrum_settings& settings = {}, unsigned threads = 1);

// The strongest bin more than lobe_bins from DC, and whether it stands
// clear of the noise (100 times the median bin); its frequency
// interpolated. A peak on the first bin searched on either side of DC may
// be the skirt of a tone within DC's lobe.
struct spectrum_peak {
    bool found = false;
    bool beside_dc = false;
    double cycles = 0;  // per sample, in [-0.5, 0.5)
};
//
// A peak within the component bins of DC that stands above the strongest
// bin beyond them, clear of the noise, is a tone beside DC (beside_dc).
spectrum_peak strongest_tone(const power_spectrum& spectrum, const spectrum_settings& settings = {});
// The tone given at `cycles`: the strongest bin within the component bins
// of it, interpolated, as strongest_tone tells it.
spectrum_peak tone_near(const power_spectrum& spectrum, double cycles, const spectrum_settings& settings = {});

// The bin at place size / 2 of the bins in ascending order (std::nth_element's
// middle), found from the bits of the powers, which order as the powers do
// while every power is a non-negative number (else by nth_element).
float middle_bin(const std::vector<float>& bins);

enum class component_kind { tone, dc, image, harmonic, other };
// Its name in the JSON report ("dc") and in the text ("DC").
const char* component_id(component_kind kind);
const char* component_text(component_kind kind);

struct spectral_component {
    component_kind kind = component_kind::other;
    int order = 1;         // harmonics: k (negative at -kf)
    double cycles = 0;     // per sample, in [-0.5, 0.5)
    double power = 0;      // 0 when its bins all belong to a component before it
    bool separate = true;  // false when its frequency's bin belongs to another
    std::size_t bins = 0;  // the bins it owns
    bool in_band = true;   // its frequency lies in the analysis band
};

struct spectral_figures {
    std::uint64_t length = 0;  // N
    double enbw_bins = 0;
    spectral_component tone, dc, image;
    std::vector<spectral_component> harmonics;  // +2f, -2f, +3f ... up to the settings' last
    double harmonic_power = 0;  // THD's sum (the harmonics in the band)
    double harmonic_noise = 0;  // the noise expected in their bins: bins times noise_bin_power
    double noise_power = 0;     // over the whole band (the analysis band, when one is set)
    double noise_bin_power = 0; // the noise a component's bin holds: noise_power over the band's bins
    std::uint64_t band_bins = 0;
    spectral_component worst_spur;
};
// Reads the figures for the tone at `cycles` per sample.
spectral_figures read_spectrum(const power_spectrum& spectrum, double cycles, const spectrum_settings& settings = {});

// Peak-held columns of the spectrum over -0.5 .. 0.5 cycles per sample,
// for a picture: column c covers bins from c/columns of the band on.
std::vector<float> spectrum_columns(const power_spectrum& spectrum, std::size_t columns);

}  // namespace qmt3642
