/*
 * Finds two tones in a power spectrum, measures their intermodulation products and offers the
 * results as report fields. two_tones_of takes the strongest bin clear of DC, then the strongest
 * that the first tone does not explain, and returns early with a problem when either search fails.
 * With both tones known it places the products, sums the power in the lobe of each separate one,
 * and derives the IMD and intercept figures from those levels. Frequencies are signed cycles per
 * sample, so comparisons go round the edge of the band. The tables at the end turn finished
 * figures into fields.
 */
#include "check/measure/two_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qmt3642 {

namespace {

// The bins a tone must stand above the median by: 20 dB, as the single
// tone's search asks (tone_periodogram.h).
constexpr double clear_of_noise = 100.0;
// The second tone's peak bin is within 20 dB of the first's: a weaker peak
// is a spur beside one tone, not a second tone.
constexpr double within_of_first = 100.0;

// Brings a frequency into the range from -0.5 up to 0.5 by taking off the nearest whole number:
// 0.7 becomes -0.3, and 0.5 becomes -0.5.
double wrapped(double cycles)
{
    double w = cycles - std::floor(cycles + 0.5);
    return w >= 0.5 ? w - 1.0 : w;
}

// Whether two frequencies lie within lobe_bins of each other.
bool near(double a, double b, std::size_t n)
{
    // The difference is wrapped before it is measured, so 0.49 and -0.49 are 0.02 apart, not 0.98.
    // A gap of exactly lobe_bins still counts as near.
    return std::abs(wrapped(a - b)) * static_cast<double>(n) <= lobe_bins;
}

std::size_t bin_at(std::int64_t k, std::size_t n)
{
    const auto size = static_cast<std::int64_t>(n);
    // The remainder keeps the sign of k, hence the second one: with 8 bins, k = -3 gives -3, then
    // 5.
    return static_cast<std::size_t>(((k % size) + size) % size);
}

// Bin k's peak, interpolated by a parabola through the logarithms of it and
// its neighbours, in cycles per sample.
double peak_cycles(const std::vector<float>& bins, std::size_t k)
{
    const std::size_t n = bins.size();
    // The floor keeps the logarithm of an empty bin finite, and with it the differences below.
    const auto level = [&](std::size_t at) { return std::log(std::max(static_cast<double>(bins[at]), 1e-300)); };
    // The neighbours wrap round the spectrum; n is added before 1 is taken so that the unsigned
    // index cannot pass below 0 at bin 0.
    const double left = level((k + n - 1) % n), centre = level(k), right = level((k + 1) % n);
    const double curvature = left - 2 * centre + right;
    // The vertex of the parabola, at most half a bin away. Levels of -1, 0 and -3 give a curvature
    // of -4 and an offset of 0.5 * 2 / -4 = -0.25, towards the stronger neighbour. Three level
    // bins have no vertex, so the bin's own centre stands.
    const double offset = curvature < 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    return wrapped((static_cast<double>(k) + offset) / static_cast<double>(n));
}

// The power of the component at `cycles`: its bins within lobe_bins, over the ENBW.
double lobe_power(const power_spectrum& spectrum, double cycles)
{
    const std::size_t n = spectrum.bins.size();
    const double centre = wrapped(cycles) * static_cast<double>(n);
    double sum = 0;
    // The centre is seldom a whole bin and is negative for negative frequencies, so k may be
    // negative too and bin_at finds its place. A centre of 10.3 with a reach of 2 would take bins
    // 9 to 12.
    for (auto k = static_cast<std::int64_t>(std::ceil(centre - lobe_bins)); static_cast<double>(k) <= centre + lobe_bins;
         ++k) {
        sum += spectrum.bins[bin_at(k, n)];
    }
    return sum / spectrum.enbw_bins;
}

// The strongest bin of those `allowed` lets through, or n.
template <class Allowed>
std::size_t strongest(const power_spectrum& spectrum, bool real, Allowed allowed)
{
    const std::size_t n = spectrum.bins.size();
    // The upper half of a real signal's spectrum mirrors the lower, so searching it would only
    // find images.
    const std::size_t end = real ? n / 2 : n;
    std::size_t best = n;
    for (std::size_t k = 0; k < end; ++k) {
        // The test for n comes first because n is no valid index. Of equal bins the lowest is
        // kept.
        if (allowed(wrapped(static_cast<double>(k) / static_cast<double>(n))) &&
            (best == n || spectrum.bins[k] > spectrum.bins[best])) {
            best = k;
        }
    }
    return best;
}

}  // namespace

two_tone_figures two_tones_of(const power_spectrum& spectrum, double full_scale_power, bool real,
                              std::optional<double> rate_hz)
{
    two_tone_figures t;
    const std::size_t n = spectrum.bins.size();
    const double noise = static_cast<double>(middle_bin(spectrum.bins));
    // An answer of n from strongest means no bin was let through, and is ruled out before it
    // serves as an index. The comparison is strict, so a spectrum of zeros holds no tone.
    const auto clear = [&](std::size_t k) { return k != n && static_cast<double>(spectrum.bins[k]) > clear_of_noise * noise; };
    // A real signal's two sides meet at half the sample rate as they do at DC, so both places are
    // barred.
    const auto apart_from_dc = [&](double c) { return !near(c, 0.0, n) && !(real && near(c, 0.5, n)); };

    const std::size_t first = strongest(spectrum, real, apart_from_dc);
    if (!clear(first)) {
        t.problem = "no_tone";
        t.problem_text = "no tone stands 20 dB above the median bin of the spectrum";
        return t;
    }
    const double c1 = peak_cycles(spectrum.bins, first);
    // The first tone's own components: its lobe, its image, its harmonics.
    const auto its_own = [&](double c) {
        // Both signs are tried because a harmonic may wrap to the other side: for a real tone at
        // 0.3, twice it wraps to -0.4, and only the negated one lands on 0.4, where the search
        // looks. k = 1 covers the lobe and the image.
        for (int k = 1; k <= harmonic_last; ++k) {
            if ((k == 1 || k >= harmonic_first) &&
                (near(c, k * c1, n) || near(c, -k * c1, n))) {
                return true;
            }
        }
        return false;
    };
    const std::size_t second = strongest(spectrum, real, [&](double c) { return apart_from_dc(c) && !its_own(c); });
    // The raw peak bins are compared, and exactly a hundredth still passes: beside a first peak of
    // 5000, 50 is enough and 49 is not.
    if (!clear(second) || static_cast<double>(spectrum.bins[second]) * within_of_first < static_cast<double>(spectrum.bins[first])) {
        t.problem = "one_tone";
        t.problem_text = "one tone only: no second tone within 20 dB of the first beyond its lobe, image and harmonics 2 to 6";
        return t;
    }
    double c2 = peak_cycles(spectrum.bins, second);
    // The products are named by frequency, not strength, so from here on it no longer matters
    // which tone was found first.
    double lower = std::min(c1, c2), upper = std::max(c1, c2);

    const auto power_of = [&](double c) { return real ? lobe_power(spectrum, c) + lobe_power(spectrum, -c) : lobe_power(spectrum, c); };
    const auto level_of = [&](double power) { return 10 * std::log10(power / full_scale_power); };
    // Wraps a product into the band and, for a real signal, folds it onto the positive side: 0.3 +
    // 0.4 = 0.7 wraps to -0.3 and is read at 0.3.
    const auto place = [&](double c) { return real ? std::abs(wrapped(c)) : wrapped(c); };
    const auto tone = [&](const char* name, double c) {
        two_tone_component component;
        component.name = name;
        component.cycles = c;
        const double power = power_of(c);
        component.has_power = power > 0;
        component.level_dbfs = component.has_power ? level_of(power) : 0;
        return component;
    };
    t.f1 = tone("f1", lower);
    t.f2 = tone("f2", upper);
    // A mean of decibels, not of powers: tones at -10 and -14 dBFS give -12.
    const double mean_db = (t.f1.level_dbfs + t.f2.level_dbfs) / 2;

    struct product_of {
        const char* name;
        int order;
        int a, b;  // a f1 + b f2
    };
    // The order matters twice: the intercept below picks its two products by position, and of two
    // products that coincide the earlier keeps the place. In a real capture with tones at 0.2 and
    // 0.3, f1+f2 falls on 0.5, f2-f1 is separate at 0.1, 2f1-f2 falls on that same 0.1, and 2f2-f1
    // is separate at 0.4.
    constexpr product_of recipes[] = {{"f1+f2", 2, 1, 1}, {"f2-f1", 2, -1, 1}, {"2f1-f2", 3, 2, -1}, {"2f2-f1", 3, -1, 2}};
    std::vector<double> taken{0.0, lower, upper};
    if (real) {
        taken.push_back(0.5);
    }
    for (const product_of& recipe : recipes) {
        two_tone_component p;
        p.name = recipe.name;
        p.order = recipe.order;
        p.cycles = place(recipe.a * lower + recipe.b * upper);
        p.separate = std::none_of(taken.begin(), taken.end(), [&](double c) {
            return near(p.cycles, c, n) || (real && near(p.cycles, -c, n));
        });
        // Added even when not separate, so that later products are held against it as well.
        taken.push_back(p.cycles);
        if (p.separate) {
            const double power = power_of(p.cycles);
            p.has_power = power > 0;
            if (p.has_power) {
                p.level_dbfs = level_of(power);
                p.level_dbc = p.level_dbfs - mean_db;
            }
        }
        t.products.push_back(p);
    }
    if (rate_hz) {
        for (two_tone_component* c : {&t.f1, &t.f2}) {
            c->hz = c->cycles * *rate_hz;
        }
        for (two_tone_component& p : t.products) {
            p.hz = p.cycles * *rate_hz;
        }
    }

    // IMD of each order: its stronger product; the intercept from both third-order ones.
    for (const int order : {2, 3}) {
        // Starts empty rather than at 0, which would hide the usual negative levels.
        std::optional<double> worst;
        // Tells apart the two reasons for a missing figure: no separate product, or separate ones
        // without power.
        bool apart = false;
        for (const two_tone_component& p : t.products) {
            if (p.order == order && p.separate) {
                apart = true;
                if (p.has_power) {
                    worst = std::max(worst.value_or(p.level_dbc), p.level_dbc);
                }
            }
        }
        const char* figure = order == 2 ? "imd2_dbc" : "imd3_dbc";
        (order == 2 ? t.imd2_dbc : t.imd3_dbc) = worst;
        if (!worst) {
            t.absent.emplace_back(figure, apart ? "its products hold no power"
                                                : "its products fall on a tone, DC or another product");
        }
    }
    const two_tone_component& low3 = t.products[2];
    const two_tone_component& high3 = t.products[3];
    if (low3.separate && high3.separate && low3.has_power && high3.has_power) {
        const double imod_db = (low3.level_dbfs + high3.level_dbfs) / 2;
        // Third-order products rise 3 dB for each dB of the tones, so the gap closes by 2 dB per
        // dB and half of it leads to the intercept. Tones at -10 dBFS with products at -70 leave a
        // gap of 60 and give +20 dBFS.
        t.toi_dbfs = mean_db + (mean_db - imod_db) / 2;
    } else {
        t.absent.emplace_back("toi_dbfs", "a third-order product falls on another component or holds no power");
    }
    return t;
}

namespace {

using figures = two_tone_figures;
using component = two_tone_component;

maybe_field given(const std::optional<double>& value)
{
    return when(value);
}

// A problem and the tones' figures exclude each other: the tones' entries test for an empty
// problem, while the optional figures are still unset when two_tones_of returns early.
constexpr result_field<figures> figure_table[] = {
    {"problem", "", [](const figures& t) -> maybe_field { return t.problem.empty() ? std::nullopt : maybe_field(t.problem); }},
    {"error", "",
     [](const figures& t) -> maybe_field { return t.problem.empty() ? std::nullopt : maybe_field(t.problem_text); }},
    {"f1_cycles_per_sample", "cycles/sample",
     [](const figures& t) -> maybe_field { return t.problem.empty() ? maybe_field(t.f1.cycles) : std::nullopt; }},
    {"f1_hz", "Hz", [](const figures& t) { return given(t.f1.hz); }},
    {"f1_dbfs", "dBFS",
     [](const figures& t) -> maybe_field { return t.problem.empty() ? maybe_field(t.f1.level_dbfs) : std::nullopt; }},
    {"f2_cycles_per_sample", "cycles/sample",
     [](const figures& t) -> maybe_field { return t.problem.empty() ? maybe_field(t.f2.cycles) : std::nullopt; }},
    {"f2_hz", "Hz", [](const figures& t) { return given(t.f2.hz); }},
    {"f2_dbfs", "dBFS",
     [](const figures& t) -> maybe_field { return t.problem.empty() ? maybe_field(t.f2.level_dbfs) : std::nullopt; }},
    {"imd2_dbc", "dBc", [](const figures& t) { return given(t.imd2_dbc); }},
    {"imd3_dbc", "dBc", [](const figures& t) { return given(t.imd3_dbc); }},
    {"toi_dbfs", "dBFS", [](const figures& t) { return given(t.toi_dbfs); }},
};

// A product that is not separate never gets has_power, so both its level fields stay empty while
// its frequency is still given.
constexpr result_field<component> component_table[] = {
    {"product", "", [](const component& c) -> maybe_field { return std::string(c.name); }},
    {"order", "", [](const component& c) -> maybe_field { return std::int64_t{c.order}; }},
    {"frequency_cycles_per_sample", "cycles/sample", [](const component& c) -> maybe_field { return c.cycles; }},
    {"frequency_hz", "Hz", [](const component& c) { return given(c.hz); }},
    {"level_dbfs", "dBFS", [](const component& c) -> maybe_field { return c.has_power ? maybe_field(c.level_dbfs) : std::nullopt; }},
    {"level_dbc", "dBc", [](const component& c) -> maybe_field { return c.has_power ? maybe_field(c.level_dbc) : std::nullopt; }},
    {"separate", "", [](const component& c) -> maybe_field { return c.separate; }},
};

}  // namespace

result_fields<two_tone_figures> two_tone_fields()
{
    return figure_table;
}

result_fields<two_tone_component> two_tone_component_fields()
{
    return component_table;
}

std::vector<field_name> two_tone_limit_fields()
{
    std::vector<field_name> names;
    // Taken from figure_table so that a figure added there can be limited too; the two text fields
    // are left out.
    for (const result_field<figures>& field : figure_table) {
        if (std::string_view(field.name) != "problem" && std::string_view(field.name) != "error") {
            names.push_back({field.name, field.unit});
        }
    }
    return names;
}

}  // namespace qmt3642
