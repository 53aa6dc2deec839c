// How the spectrum of a measurement is made and read, as an engineer sets
// it to match another tool's run: the window (its ENBW goes into the noise
// figures), the bins each component owns, the highest harmonic counted,
// the record (its length, where it starts among the samples measured, and
// how many records are averaged), the tone's frequency given or found, an
// analysis band, and whether THD has its bins' expected noise removed. The
// defaults are the fixed choices the measurement has always made (the
// constants of tone_periodogram.h), so that a measurement without
// settings gives the same figures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qmt3642 {

enum class window_kind { rectangular, hann, blackman_harris_4, blackman_harris_7, flat_top, kaiser };

struct window_info {
    window_kind kind;
    const char* name;  // the option's value and the report's "window"
    const char* text;  // in the text report: "7-term Blackman-Harris"
    // A sum of cosines w = sum_t (-1)^t a_t cos(2 pi t n / N) (periodic),
    // `terms` of them; Kaiser's window is not one (terms 0).
    std::size_t terms;
    std::array<double, 7> a;
};

inline constexpr window_info window_table[] = {
    {window_kind::rectangular, "rectangular", "rectangular", 1, {1.0}},
    {window_kind::hann, "hann", "Hann", 2, {0.5, 0.5}},
    {window_kind::blackman_harris_4, "blackman_harris_4", "4-term Blackman-Harris", 4,
     {0.35875, 0.48829, 0.14128, 0.01168}},
    {window_kind::blackman_harris_7, "blackman_harris_7", "7-term Blackman-Harris", 7,
     {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803, 0.01081174209837,
      0.00077658482522, 0.00001388721735}},
    // MATLAB's flattopwin.
    {window_kind::flat_top, "flat_top", "flat-top", 5,
     {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}},
    {window_kind::kaiser, "kaiser", "Kaiser", 0, {}},
};

const window_info& window_of(window_kind kind);
const window_info* window_named(std::string_view name);
// "rectangular, hann, ..."
std::string_view window_names();

struct spectrum_settings {
    window_kind window = window_kind::blackman_harris_7;
    double kaiser_beta = 0.5; // with window_kind::kaiser (MATLAB's kaiser's default)
    int component_bins = 7;   // each component owns its frequency +- this many bins (lobe_bins)
    int harmonic_last = 6;    // harmonics 2 .. this (harmonic_last)
    // An analysis band in cycles per sample, low < high within [-0.5, 0.5]:
    // noise and spurs are read inside it only. Nothing: the whole band.
    std::optional<double> band_low, band_high;

    bool operator==(const spectrum_settings&) const = default;
};

// The settings of a measurement as asked for (measure_request.h); the
// frequencies in Hz become cycles per sample once the rate is known.
struct measure_settings {
    spectrum_settings spectrum;
    std::optional<std::uint64_t> record;  // the spectrum's length; nothing: the first 2^20 samples or fewer
    std::uint64_t record_start = 0;       // of the samples measured, the first of the spectrum's record
    std::uint64_t averages = 1;           // records, one after the other, whose spectra are averaged
    std::optional<double> tone_hz;        // the tone's frequency given, else the strongest bin's
    std::optional<double> band_low_hz, band_high_hz;
    bool thd_noise_removed = false;       // THD less its bins' expected noise
    bool kaiser_beta_given = false;       // a beta goes with the Kaiser window only
};

// Margin (dB) a harmonic or spur must stand above the noise its bins hold
// to count as standing above the noise; THD within it of its floor is "at
// the noise floor". At 3 dB, half of what the bins hold is noise.
inline constexpr double noise_margin_db = 3.0;

}  // namespace qmt3642
