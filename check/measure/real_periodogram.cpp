#include "check/measure/real_periodogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qmt3642 {

namespace {

// The one-sided spectrum: bin k the sum of the two-sided bins k and N-k,
// and how many two-sided bins each stands for (1 at DC and at N/2, else 2).
struct one_sided {
    std::vector<double> power;
    std::vector<std::uint8_t> width;
    std::vector<std::uint8_t> owned;
    std::size_t n = 0;  // of the two-sided transform

    explicit one_sided(const power_spectrum& spectrum) : n(spectrum.bins.size())
    {
        const std::size_t last = n / 2;
        power.resize(last + 1);
        width.resize(last + 1);
        owned.resize(last + 1);
        for (std::size_t k = 0; k <= last; ++k) {
            const bool single = k == 0 || 2 * k == n;
            power[k] = single ? spectrum.bins[k] : static_cast<double>(spectrum.bins[k]) + spectrum.bins[n - k];
            width[k] = single ? 1 : 2;
        }
    }

    // The one-sided bin of two-sided bin k, folded at DC and at half the rate.
    std::size_t folded(std::int64_t k) const
    {
        const auto size = static_cast<std::int64_t>(n);
        k = ((k % size) + size) % size;
        return static_cast<std::size_t>(2 * k > size ? size - k : k);
    }
};

// The frequency in [0, 0.5] cycles per sample that `cycles` aliases to.
double folded_cycles(double cycles)
{
    return std::abs(cycles - std::floor(cycles + 0.5));
}

// Claims the free bins within `lobe` bins of `cycles`; as bin_owners does in
// tone_periodogram.cpp, the component is apart when its nearest bin was free.
spectral_component claim(one_sided& s, double enbw, int lobe, component_kind kind, int order, double cycles)
{
    spectral_component c;
    c.kind = kind;
    c.order = order;
    c.cycles = cycles;
    const double centre = cycles * static_cast<double>(s.n);
    c.separate = s.owned[s.folded(std::llround(centre))] == 0;
    double sum = 0;
    for (auto k = static_cast<std::int64_t>(std::ceil(centre - lobe)); static_cast<double>(k) <= centre + lobe; ++k) {
        const std::size_t at = s.folded(k);
        if (s.owned[at] == 0) {
            s.owned[at] = 1;
            sum += s.power[at];
        }
    }
    c.power = sum / enbw;
    return c;
}

// The largest free bin with the free bins of its lobe: the other spur.
spectral_component other_spur(const one_sided& s, double enbw, int lobe)
{
    spectral_component spur;
    spur.kind = component_kind::other;
    std::size_t best = s.power.size();
    for (std::size_t k = 0; k < s.power.size(); ++k) {
        if (s.owned[k] == 0 && (best == s.power.size() || s.power[k] > s.power[best])) {
            best = k;
        }
    }
    if (best == s.power.size()) {
        spur.separate = false;
        return spur;
    }
    double sum = 0;
    for (std::int64_t d = -lobe; d <= lobe; ++d) {
        const auto k = static_cast<std::int64_t>(best) + d;
        if (k >= 0 && k < static_cast<std::int64_t>(s.power.size()) && s.owned[static_cast<std::size_t>(k)] == 0) {
            sum += s.power[static_cast<std::size_t>(k)];
        }
    }
    spur.power = sum / enbw;
    // The peak between its neighbours, by a parabola through their logarithms.
    double offset = 0;
    if (best > 0 && best + 1 < s.power.size()) {
        const auto level = [&](std::size_t at) { return std::log(std::max(s.power[at], 1e-300)); };
        const double left = level(best - 1), centre = level(best), right = level(best + 1);
        const double curvature = left - 2 * centre + right;
        if (curvature < 0) {
            offset = std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
        }
    }
    spur.cycles = (static_cast<double>(best) + offset) / static_cast<double>(s.n);
    return spur;
}

}  // namespace

real_spectral_figures read_real_spectrum(const power_spectrum& spectrum, double cycles, bool fold_harmonics,
                                         const spectrum_settings& settings)
{
    const int lobe = settings.component_bins;
    real_spectral_figures figures;
    figures.length = spectrum.bins.size();
    figures.enbw_bins = spectrum.enbw_bins;
    one_sided s(spectrum);
    const double enbw = spectrum.enbw_bins;
    figures.tone = claim(s, enbw, lobe, component_kind::tone, 1, cycles);
    figures.dc = claim(s, enbw, lobe, component_kind::dc, 0, 0.0);
    for (int k = harmonic_first; k <= settings.harmonic_last; ++k) {
        const double at = k * cycles;
        if (at > 0.5 && !fold_harmonics) {
            continue;  // beyond half the rate: noise, as MATLAB's default has it
        }
        const spectral_component h = claim(s, enbw, lobe, component_kind::harmonic, k, folded_cycles(at));
        figures.harmonic_power += h.power;
        figures.harmonic_apart = figures.harmonic_apart || h.separate;
        figures.harmonics.push_back(h);
    }
    double noise = 0;
    double free_width = 0;
    for (std::size_t k = 0; k < s.power.size(); ++k) {
        if (s.owned[k] == 0) {
            noise += s.power[k];
            free_width += s.width[k];
        }
    }
    if (free_width > 0) {
        figures.noise_power = noise / enbw * static_cast<double>(s.n) / free_width;
    }
    figures.worst_spur = other_spur(s, enbw, lobe);
    for (const spectral_component& h : figures.harmonics) {
        if (h.power > figures.worst_spur.power) {
            figures.worst_spur = h;
        }
    }
    return figures;
}

}  // namespace qmt3642
