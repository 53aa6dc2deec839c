#include "check/measure/tone_periodogram.h"

#include "check/measure/measure_threads.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <iterator>
#include <memory>
#include <optional>

namespace qmt3642 {

namespace {

// The frequency in [-0.5, 0.5) cycles per sample of `cycles`, wrapped.
double wrapped(double cycles)
{
    double w = cycles - std::floor(cycles + 0.5);
    return w >= 0.5 ? w - 1.0 : w;
}

std::size_t bin_index(std::int64_t k, std::size_t n)
{
    const auto size = static_cast<std::int64_t>(n);
    return static_cast<std::size_t>(((k % size) + size) % size);
}

// The offset from bin k of the peak of a lobe, from the logarithms of the
// bins on either side (a parabola through the three).
double interpolated_offset(const std::vector<float>& bins, std::size_t k)
{
    const std::size_t n = bins.size();
    const auto level = [&](std::size_t at) { return std::log(std::max(static_cast<double>(bins[at]), 1e-300)); };
    const double left = level((k + n - 1) % n), centre = level(k), right = level((k + 1) % n);
    const double curvature = left - 2 * centre + right;
    if (!(curvature < 0)) {
        return 0.0;
    }
    return std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
}

class bin_owners {
public:
    explicit bin_owners(std::size_t n) : owned_(n, 0) {}

    // Claims the unowned bins within `half` bins of `cycles`; returns their
    // power. The component is apart from those before it when the bin
    // nearest its frequency was still free: a few bins at the edge of
    // another's lobe are not evidence of it.
    double claim(const std::vector<float>& bins, double cycles, double enbw, int half)
    {
        const double n = static_cast<double>(bins.size());
        const double centre = cycles * n;
        const std::size_t nearest = bin_index(static_cast<std::int64_t>(std::llround(centre)), bins.size());
        last_claimed_ = owned_[nearest] == 0;
        double sum = 0;
        std::size_t fresh = 0;
        // With no bins either side, the component owns its nearest bin.
        const double reach = half == 0 ? 0.5 : half;
        for (auto k = static_cast<std::int64_t>(std::ceil(centre - reach));
             static_cast<double>(k) <= centre + reach; ++k) {
            const std::size_t at = bin_index(k, bins.size());
            if (owned_[at] == 0) {
                owned_[at] = 1;
                sum += bins[at];
                ++fresh;
            }
        }
        claimed_ += fresh;
        last_bins_ = fresh;
        return sum / enbw;
    }
    bool owned(std::size_t k) const { return owned_[k] != 0; }
    bool last_claimed() const { return last_claimed_; }
    std::size_t last_bins() const { return last_bins_; }
    std::size_t unowned() const { return owned_.size() - claimed_; }

private:
    std::vector<std::uint8_t> owned_;
    std::size_t claimed_ = 0;
    bool last_claimed_ = false;
    std::size_t last_bins_ = 0;
};

bool in_band(double cycles, const spectrum_settings& settings)
{
    return (!settings.band_low || cycles >= *settings.band_low) && (!settings.band_high || cycles <= *settings.band_high);
}

double bin_cycles(std::size_t k, std::size_t n)
{
    return wrapped(static_cast<double>(k) / static_cast<double>(n));
}

spectral_component component(bin_owners& owners, const power_spectrum& spectrum, component_kind kind, int order,
                             double cycles, const spectrum_settings& settings)
{
    spectral_component c;
    c.kind = kind;
    c.order = order;
    c.cycles = wrapped(cycles);
    c.power = owners.claim(spectrum.bins, c.cycles, spectrum.enbw_bins, settings.component_bins);
    c.separate = owners.last_claimed();
    c.bins = owners.last_bins();
    c.in_band = in_band(c.cycles, settings);
    return c;
}

// The largest spur among the bins no component owns (in the band), with its lobe.
spectral_component other_spur(const power_spectrum& spectrum, const bin_owners& owners,
                              const spectrum_settings& settings)
{
    const bool whole_band = !settings.band_low && !settings.band_high;
    const std::vector<float>& bins = spectrum.bins;
    const std::size_t n = bins.size();
    std::size_t best = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (!owners.owned(k) && (best == n || bins[k] > bins[best]) &&
            (whole_band || in_band(bin_cycles(k, n), settings))) {
            best = k;
        }
    }
    spectral_component spur;
    spur.kind = component_kind::other;
    if (best == n) {
        spur.separate = false;
        return spur;
    }
    double sum = 0;
    for (std::int64_t d = -settings.component_bins; d <= settings.component_bins; ++d) {
        const std::size_t at = bin_index(static_cast<std::int64_t>(best) + d, n);
        if (!owners.owned(at)) {
            sum += bins[at];
            ++spur.bins;
        }
    }
    spur.power = sum / spectrum.enbw_bins;
    spur.cycles = wrapped((static_cast<double>(best) + interpolated_offset(bins, best)) / static_cast<double>(n));
    return spur;
}

}  // namespace

std::size_t spectrum_length(std::size_t count)
{
    std::size_t best = 0;
    for (std::size_t twos = 1; twos <= count; twos *= 2) {
        for (std::size_t threes = twos; threes <= count; threes *= 3) {
            for (std::size_t all = threes; all <= count; all *= 5) {
                best = std::max(best, all);
            }
        }
    }
    return best;
}

namespace {

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x)
{
    const double quarter_x2 = x * x / 4;
    double term = 1, sum = 1;
    for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
        term *= quarter_x2 / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

}  // namespace

namespace {

using kiss_plan = std::unique_ptr<kiss_fft_state, void (*)(void*)>;

kiss_plan plan_of(std::size_t n)
{
    return kiss_plan(kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr), &kiss_fft_free);
}

// The largest divisor of n at most its square root.
std::size_t square_divisor(std::size_t n)
{
    std::size_t best = 1;
    for (std::size_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            best = d;
        }
    }
    return best;
}

constexpr std::size_t long_transform = std::size_t{1} << 16;
constexpr std::size_t per_task = 16;

// e^{-2 pi j m / n} for a long record, m = h n1 + l, as the product in
// double of high[h] = e^{-2 pi j h n1 / n} and low[l] = e^{-2 pi j l / n}:
// n1 + n2 sines and cosines rather than n.
struct circle_tables {
    std::size_t n1 = 0;
    std::vector<std::complex<double>> low, high;

    // cos(2 pi m / n) for m = first .. first + count - 1, into out.
    void cosines(std::size_t first, std::size_t count, double* out) const
    {
        std::size_t h = first / n1, l = first % n1;
        for (std::size_t k = 0; k < count; ++k) {
            out[k] = high[h].real() * low[l].real() - high[h].imag() * low[l].imag();
            if (++l == n1) {
                l = 0;
                ++h;
            }
        }
    }
};

// The tables of a record of n points from long_transform on, n = n1 n2
// with n1 the largest divisor at most the square root of n; else nothing
// (a plain transform, and the window's cosines one by one).
std::optional<circle_tables> circle_tables_of(std::size_t n)
{
    const std::size_t n1 = square_divisor(n);
    if (n < long_transform || n1 < per_task) {
        return std::nullopt;
    }
    const double two_pi = 2 * std::acos(-1.0);
    circle_tables t;
    t.n1 = n1;
    t.low.resize(n1);
    t.high.resize(n / n1);
    for (std::size_t m = 0; m < n1; ++m) {
        t.low[m] = std::polar(1.0, -two_pi * static_cast<double>(m) / static_cast<double>(n));
    }
    for (std::size_t h = 0; h < n / n1; ++h) {
        t.high[h] = std::polar(1.0, -two_pi * static_cast<double>(h * n1) / static_cast<double>(n));
    }
    return t;
}

// The transform of in[0 .. n) (left undefined) into out[0 .. n): KissFFT's
// of length n, in single precision. From long_transform points on, in two
// passes of transforms of about the square root of n (n = n1 n2: n2
// transforms of n1 points over the samples n1 apart, each times its
// twiddles, then n1 transforms of n2 points: Gentleman and Sande's
// four-step), whose points fit the processor's caches, cut into tasks of
// `per_task` transforms for `threads` threads; the cut and each task's
// arithmetic depend on n alone. The twiddles e^{-2 pi j m / n} are a
// product in double of two tables of n1 and n2 cosines and sines.
using points = std::unique_ptr<kiss_fft_cpx[]>;

void transform(points& in, points& out, std::size_t n, unsigned threads,
               const std::optional<circle_tables>& tables)
{
    const std::size_t n1 = tables ? tables->n1 : 0;
    if (!tables) {
        kiss_fft(plan_of(n).get(), in.get(), out.get());
        return;
    }
    const std::size_t n2 = n / n1;
    const kiss_plan plan1 = plan_of(n1), plan2 = plan_of(n2);
    const circle_tables& circle = *tables;
    const std::vector<std::complex<double>>& low = circle.low;
    const std::vector<std::complex<double>>& high = circle.high;
    const unsigned workers = std::max(1u, threads);
    std::vector<kiss_fft_cpx> scratch(workers * std::max(n1, n2));
    // Pass 1: column c (samples c, c + n2, ...) transformed, times e^{-2 pi j c k1 / n},
    // into row k1 of `out` at place c (out holds n1 rows of n2).
    run_tasks(workers, (n2 + per_task - 1) / per_task, [&](std::size_t task, std::size_t worker) {
        kiss_fft_cpx* column = scratch.data() + worker * std::max(n1, n2);
        for (std::size_t c = task * per_task; c < std::min(n2, (task + 1) * per_task); ++c) {
            kiss_fft_stride(plan1.get(), in.get() + c, column, static_cast<int>(n2));
            // m = c k1 = h n1 + l, stepped along k1.
            const std::size_t h_step = c / n1, l_step = c % n1;
            std::size_t h = 0, l = 0;
            for (std::size_t k1 = 0; k1 < n1; ++k1) {
                // Written out: std::complex's product checks for infinities.
                const double hr = high[h].real(), hi = high[h].imag();
                const double lr = low[l].real(), li = low[l].imag();
                h += h_step;
                l += l_step;
                if (l >= n1) {
                    l -= n1;
                    ++h;
                }
                const double tr = hr * lr - hi * li, ti = hr * li + hi * lr;
                const double xr = column[k1].r, xi = column[k1].i;
                out[k1 * n2 + c] = {static_cast<float>(xr * tr - xi * ti), static_cast<float>(xr * ti + xi * tr)};
            }
        }
    });
    // Pass 2: row k1 transformed; its point k2 is bin k1 + n1 k2.
    run_tasks(workers, (n1 + per_task - 1) / per_task, [&](std::size_t task, std::size_t worker) {
        kiss_fft_cpx* row = scratch.data() + worker * std::max(n1, n2);
        for (std::size_t k1 = task * per_task; k1 < std::min(n1, (task + 1) * per_task); ++k1) {
            kiss_fft(plan2.get(), out.get() + k1 * n2, row);
            for (std::size_t k2 = 0; k2 < n2; ++k2) {
                in[k1 + n1 * k2] = row[k2];
            }
        }
    });
    std::swap(in, out);
}

}  // namespace

power_spectrum windowed_spectrum(const float* i, const float* q, std::size_t n, const spectrum_settings& settings,
                                 unsigned threads)
{
    const double two_pi = 2 * std::acos(-1.0);
    const window_info& window = window_of(settings.window);
    const std::array<double, 7>& a = window.a;
    const double kaiser_norm = window.kind == window_kind::kaiser ? 1.0 / bessel_i0(settings.kaiser_beta) : 0.0;
    // Left uninitialised: every point is written, on the thread of its task;
    // `out` too is first written there, a task's points together (the
    // transform's first pass writes it across the record, where threads
    // writing pages not yet mapped would wait on each other).
    points in(new kiss_fft_cpx[n]), out(new kiss_fft_cpx[n]);
    const std::optional<circle_tables> circle = circle_tables_of(n);
    // In tasks of a fixed length, each with its own sums of the window,
    // added in order. In pieces: the cosines of a piece first, then its
    // windowed samples in a loop without calls, whose samples the processor
    // overlaps.
    constexpr std::size_t task_samples = std::size_t{1} << 16;
    constexpr std::size_t piece = 1024;
    const std::size_t tasks = (n + task_samples - 1) / task_samples;
    std::vector<double> task_w(tasks), task_ww(tasks);
    run_tasks(std::max(1u, threads), tasks, [&](std::size_t task, std::size_t) {
        double sum_w = 0, sum_ww = 0;
        std::array<double, piece> theta_cos{};
        for (std::size_t first = task * task_samples; first < std::min(n, (task + 1) * task_samples); first += piece) {
            const std::size_t count = std::min(piece, n - first);
            if (window.kind == window_kind::kaiser) {
                // Periodic: the first n of the n + 1 points of the symmetric window.
                for (std::size_t k = 0; k < count; ++k) {
                    const double r = 2.0 * static_cast<double>(first + k) / static_cast<double>(n) - 1.0;
                    const double w = bessel_i0(settings.kaiser_beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * kaiser_norm;
                    sum_w += w;
                    sum_ww += w * w;
                    const std::size_t at = first + k;
                    in[at] = {static_cast<float>(w * static_cast<double>(i[at])),
                              static_cast<float>(w * static_cast<double>(q[at]))};
                }
                continue;
            }
            if (circle) {
                circle->cosines(first, count, theta_cos.data());
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    theta_cos[k] = std::cos(two_pi * static_cast<double>(first + k) / static_cast<double>(n));
                }
            }
            for (std::size_t k = 0; k < count; ++k) {
                // w[k] = sum_t (-1)^t a_t cos(t theta); cos(t theta) by Chebyshev's recurrence.
                const double c1 = theta_cos[k];
                double previous = 1.0, current = c1, w = a[0] - a[1] * c1;
                for (std::size_t t = 2; t < window.terms; ++t) {
                    const double next = 2 * c1 * current - previous;
                    previous = current;
                    current = next;
                    w += (t % 2 == 0 ? 1.0 : -1.0) * a[t] * current;
                }
                sum_w += w;
                sum_ww += w * w;
                const std::size_t at = first + k;
                in[at] = {static_cast<float>(w * static_cast<double>(i[at])),
                          static_cast<float>(w * static_cast<double>(q[at]))};
            }
        }
        task_w[task] = sum_w;
        task_ww[task] = sum_ww;
        const std::size_t end = std::min(n, (task + 1) * task_samples);
        std::fill(out.get() + task * task_samples, out.get() + end, kiss_fft_cpx{0, 0});
    });
    double sum_w = 0, sum_ww = 0;
    for (std::size_t t = 0; t < tasks; ++t) {
        sum_w += task_w[t];
        sum_ww += task_ww[t];
    }
    transform(in, out, n, threads, circle);
    in.reset();
    power_spectrum spectrum;
    spectrum.bins.resize(n);
    const double norm = 1.0 / (sum_w * sum_w);
    for (std::size_t k = 0; k < n; ++k) {
        const double re = out[k].r, im = out[k].i;
        spectrum.bins[k] = static_cast<float>((re * re + im * im) * norm);
    }
    spectrum.enbw_bins = static_cast<double>(n) * sum_ww * norm;
    return spectrum;
}

namespace {

constexpr double clear_of_noise = 100.0;

spectrum_peak peak_at(const std::vector<float>& bins, std::size_t best, float middle)
{
    spectrum_peak peak;
    peak.found = bins[best] > 0 && static_cast<double>(bins[best]) > clear_of_noise * static_cast<double>(middle);
    peak.cycles = wrapped((static_cast<double>(best) + interpolated_offset(bins, best)) / static_cast<double>(bins.size()));
    return peak;
}

}  // namespace

spectrum_peak strongest_tone(const power_spectrum& spectrum, const spectrum_settings& settings)
{
    const std::vector<float>& bins = spectrum.bins;
    const std::size_t n = bins.size();
    const auto lobe = static_cast<std::size_t>(settings.component_bins);
    spectrum_peak peak;
    if (n <= 2 * lobe + 2) {
        return peak;
    }
    std::size_t best = lobe + 1;
    for (std::size_t k = best; k < n - lobe; ++k) {
        if (bins[k] > bins[best]) {
            best = k;
        }
    }
    const float middle = middle_bin(bins);
    // A tone within DC's bins stands above the rest there as a peak of its
    // own, where DC's lobe only falls away from bin 0; and as a tone's lobe
    // does, it falls clear of the noise within the component's bins on its
    // side away from DC, where content that only wanders near DC does not.
    for (std::size_t d = 1; d <= lobe; ++d) {
        for (const std::size_t k : {d, n - d}) {
            const std::size_t beyond = k == d ? k + lobe + 1 : k - lobe - 1;
            const bool own_peak = bins[k] > bins[(k + n - 1) % n] && bins[k] > bins[(k + 1) % n] &&
                                  static_cast<double>(bins[k]) > clear_of_noise * static_cast<double>(bins[beyond]);
            if (own_peak && bins[k] > bins[best] &&
                static_cast<double>(bins[k]) > clear_of_noise * static_cast<double>(middle)) {
                peak = peak_at(bins, k, middle);
                peak.beside_dc = true;
                return peak;
            }
        }
    }
    peak = peak_at(bins, best, middle);
    peak.beside_dc = best == lobe + 1 || best == n - lobe - 1;
    return peak;
}

spectrum_peak tone_near(const power_spectrum& spectrum, double cycles, const spectrum_settings& settings)
{
    const std::vector<float>& bins = spectrum.bins;
    const std::size_t n = bins.size();
    const auto centre = static_cast<std::int64_t>(std::llround(wrapped(cycles) * static_cast<double>(n)));
    std::size_t best = bin_index(centre, n);
    for (std::int64_t d = -settings.component_bins; d <= settings.component_bins; ++d) {
        const std::size_t at = bin_index(centre + d, n);
        if (bins[at] > bins[best]) {
            best = at;
        }
    }
    spectrum_peak peak = peak_at(bins, best, middle_bin(bins));
    const auto lobe = static_cast<std::size_t>(settings.component_bins);
    peak.beside_dc = best <= lobe + 1 || best >= n - lobe - 1;
    return peak;
}

namespace {

// The middle bin by a selection on a copy: what middle_bin returns.
float middle_by_selection(const std::vector<float>& bins)
{
    std::vector<float> sorted = bins;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
}

}  // namespace

float middle_bin(const std::vector<float>& bins)
{
    // Two passes of a radix selection: the top 16 bits' counts give the
    // bucket of the middle place, the low 16 bits' counts within it the bin.
    // Fewer bins than buckets are selected on a copy, which costs less than
    // the counts.
    constexpr std::uint32_t largest_number = 0x7F800000;  // +infinity; above: NaN; sign bit: negative
    constexpr std::size_t buckets = std::size_t{1} << 16;
    if (bins.empty()) {
        return 0;
    }
    if (bins.size() < buckets) {
        return middle_by_selection(bins);
    }
    std::vector<std::uint32_t> count(buckets);
    for (const float bin : bins) {
        const auto bits = std::bit_cast<std::uint32_t>(bin);
        if (bits > largest_number) {
            return middle_by_selection(bins);
        }
        ++count[bits >> 16];
    }
    std::size_t place = bins.size() / 2;
    const auto bucket_of = [&]() {
        std::size_t b = 0;
        while (place >= count[b]) {
            place -= count[b++];
        }
        return static_cast<std::uint32_t>(b);
    };
    const std::uint32_t top = bucket_of();
    std::fill(count.begin(), count.end(), 0);
    for (const float bin : bins) {
        const auto bits = std::bit_cast<std::uint32_t>(bin);
        if (bits >> 16 == top) {
            ++count[bits & 0xFFFF];
        }
    }
    const std::uint32_t low = bucket_of();
    return std::bit_cast<float>(top << 16 | low);
}

spectral_figures read_spectrum(const power_spectrum& spectrum, double cycles, const spectrum_settings& settings)
{
    spectral_figures figures;
    figures.length = spectrum.bins.size();
    figures.enbw_bins = spectrum.enbw_bins;
    bin_owners owners(spectrum.bins.size());
    figures.tone = component(owners, spectrum, component_kind::tone, 1, cycles, settings);
    figures.dc = component(owners, spectrum, component_kind::dc, 0, 0.0, settings);
    figures.image = component(owners, spectrum, component_kind::image, -1, -cycles, settings);
    std::size_t harmonic_bins = 0;
    for (int k = harmonic_first; k <= settings.harmonic_last; ++k) {
        for (const int sign : {1, -1}) {
            spectral_component& h = figures.harmonics.emplace_back(
                component(owners, spectrum, component_kind::harmonic, sign * k, sign * k * cycles, settings));
            if (h.in_band) {
                figures.harmonic_power += h.power;
                harmonic_bins += h.bins;
            }
        }
    }
    const std::size_t n = spectrum.bins.size();
    const bool whole_band = !settings.band_low && !settings.band_high;
    double noise = 0;
    std::size_t band_bins = whole_band ? n : 0, unowned = whole_band ? owners.unowned() : 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool counted = whole_band || in_band(bin_cycles(k, n), settings);
        if (!whole_band && counted) {
            ++band_bins;
            unowned += owners.owned(k) ? 0 : 1;
        }
        if (counted && !owners.owned(k)) {
            noise += spectrum.bins[k];
        }
    }
    figures.band_bins = band_bins;
    if (unowned != 0) {
        figures.noise_power = noise / spectrum.enbw_bins * static_cast<double>(band_bins) / static_cast<double>(unowned);
        figures.noise_bin_power = figures.noise_power / static_cast<double>(band_bins);
        figures.harmonic_noise = static_cast<double>(harmonic_bins) * figures.noise_bin_power;
    }
    figures.worst_spur = other_spur(spectrum, owners, settings);
    for (const spectral_component* c : {&figures.dc, &figures.image}) {
        if (c->in_band && c->power > figures.worst_spur.power) {
            figures.worst_spur = *c;
        }
    }
    for (const spectral_component& h : figures.harmonics) {
        if (h.in_band && h.power > figures.worst_spur.power) {
            figures.worst_spur = h;
        }
    }
    return figures;
}

std::vector<float> spectrum_columns(const power_spectrum& spectrum, std::size_t columns)
{
    const std::size_t n = spectrum.bins.size();
    std::vector<float> peak(columns, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = (j + n - n / 2) % n;
        const std::size_t c = static_cast<std::size_t>(static_cast<std::uint64_t>(j) * columns / n);
        peak[c] = std::max(peak[c], spectrum.bins[k]);
    }
    return peak;
}

namespace {

struct component_names {
    const char* id;
    const char* text;
};

// In the order of component_kind.
constexpr component_names component_name_table[] = {
    {"tone", "tone"}, {"dc", "DC"}, {"image", "image"}, {"harmonic", "harmonic"}, {"other", "other"},
};
static_assert(std::size(component_name_table) == static_cast<std::size_t>(component_kind::other) + 1);

}  // namespace

const char* component_id(component_kind kind)
{
    return component_name_table[static_cast<std::size_t>(kind)].id;
}

const char* component_text(component_kind kind)
{
    return component_name_table[static_cast<std::size_t>(kind)].text;
}

}  // namespace qmt3642
