#include "check/measure/tone_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qmt3642 {

namespace {

using cplx = std::complex<double>;

// A real column of a least-squares problem: a complex base vector B_k,
// times 1 or times j.
struct column {
    std::size_t base;
    bool times_j;
};

// Solves min |x - sum_k theta_k v_k|^2 over real theta, v_k the columns,
// from the Gram matrix of the bases, gram[k][l] = sum conj(B_k) B_l, and
// data[k] = sum conj(B_k) x. Returns theta, and in `explained` theta . J^T x,
// so that the residual is |x|^2 - explained. A column that depends on the
// others (a tone on its own image) gets 0.
template <std::size_t Bases, std::size_t Columns>
std::array<double, Columns> solve(const std::array<std::array<cplx, Bases>, Bases>& gram,
                                  const std::array<cplx, Bases>& data, const std::array<column, Columns>& columns,
                                  double& explained)
{
    // <mu_k B, mu_l B'> = Re(conj(mu_k) mu_l sum conj(B) B')
    const auto weigh = [](bool k_j, bool l_j, cplx value) {
        if (k_j == l_j) {
            return value.real();
        }
        return k_j ? value.imag() : -value.imag();
    };
    std::array<std::array<double, Columns + 1>, Columns> m{};
    for (std::size_t k = 0; k < Columns; ++k) {
        for (std::size_t l = 0; l < Columns; ++l) {
            m[k][l] = weigh(columns[k].times_j, columns[l].times_j, gram[columns[k].base][columns[l].base]);
        }
        m[k][Columns] = weigh(columns[k].times_j, false, data[columns[k].base]);
    }
    // Equilibrate, so that the pivot test and the elimination see unit diagonals.
    std::array<double, Columns> scale{};
    for (std::size_t k = 0; k < Columns; ++k) {
        scale[k] = m[k][k] > 0 ? 1.0 / std::sqrt(m[k][k]) : 0.0;
    }
    for (std::size_t k = 0; k < Columns; ++k) {
        for (std::size_t l = 0; l < Columns; ++l) {
            m[k][l] *= scale[k] * scale[l];
        }
        m[k][Columns] *= scale[k];
    }
    const std::array<std::array<double, Columns + 1>, Columns> system = m;
    std::array<bool, Columns> dropped{};
    for (std::size_t p = 0; p < Columns; ++p) {
        std::size_t best = p;
        for (std::size_t r = p + 1; r < Columns; ++r) {
            if (std::abs(m[r][p]) > std::abs(m[best][p])) {
                best = r;
            }
        }
        std::swap(m[p], m[best]);
        if (std::abs(m[p][p]) < 1e-12) {
            dropped[p] = true;
            continue;
        }
        for (std::size_t r = p + 1; r < Columns; ++r) {
            const double f = m[r][p] / m[p][p];
            for (std::size_t l = p; l <= Columns; ++l) {
                m[r][l] -= f * m[p][l];
            }
        }
    }
    std::array<double, Columns> theta{};
    for (std::size_t p = Columns; p-- > 0;) {
        if (dropped[p]) {
            continue;
        }
        double value = m[p][Columns];
        for (std::size_t l = p + 1; l < Columns; ++l) {
            value -= m[p][l] * theta[l];
        }
        theta[p] = value / m[p][p];
    }
    explained = 0;
    for (std::size_t k = 0; k < Columns; ++k) {
        explained += theta[k] * system[k][Columns];
        theta[k] *= scale[k];
    }
    return theta;
}

template <std::size_t Bases>
using gram_matrix = std::array<std::array<cplx, Bases>, Bases>;

template <std::size_t Bases>
void make_hermitian(gram_matrix<Bases>& gram)
{
    for (std::size_t k = 0; k < Bases; ++k) {
        for (std::size_t l = 0; l < k; ++l) {
            gram[k][l] = std::conj(gram[l][k]);
        }
    }
}

// The linear fit x ~ a E + c at the sums' w: the amplitude the frequency
// step is linearised about.
cplx tone_at(const tone_sums& s)
{
    const double n = static_cast<double>(s.count);
    gram_matrix<2> gram{};
    gram[0] = {cplx(n), std::conj(s.e1)};
    gram[1][1] = cplx(n);
    make_hermitian(gram);
    double explained = 0;
    const auto theta =
        solve<2, 4>(gram, {s.x_down, s.x}, std::array<column, 4>{{{0, false}, {0, true}, {1, false}, {1, true}}},
                    explained);
    return {theta[0], theta[1]};
}

double wrap_angle(double omega)
{
    const double two_pi = 2 * std::acos(-1.0);
    omega = std::remainder(omega, two_pi);
    return omega;
}

}  // namespace

tone_accumulator::tone_accumulator(double omega, const tone_sums_kernel& kernel)
    : kernel_(&kernel), cos_(tone_fit_block), sin_(tone_fit_block)
{
    sums_.omega = omega;
    for (std::size_t m = 0; m < tone_fit_block; ++m) {
        const double angle = omega * static_cast<double>(m);
        cos_[m] = std::cos(angle);
        sin_[m] = std::sin(angle);
        const cplx e(cos_[m], sin_[m]);
        block_e1_ += e;
        block_e2_ += e * e;
        block_ne1_ += static_cast<double>(m) * e;
    }
    const double step = omega * static_cast<double>(tone_fit_block);
    block_step_ = {std::cos(step), std::sin(step)};
}

void tone_accumulator::add(const double* i, const double* q, std::size_t count)
{
    // The whole blocks a few at a time, which a kernel may take side by side.
    constexpr std::size_t batch = 8;
    std::array<block_sums, batch> blocks;
    while (count >= tone_fit_block) {
        const std::size_t n = std::min(batch, count / tone_fit_block);
        kernel_->whole_blocks(i, q, cos_.data(), sin_.data(), n, blocks.data());
        for (std::size_t b = 0; b < n; ++b) {
            add_sums(blocks[b], tone_fit_block);
        }
        i += n * tone_fit_block;
        q += n * tone_fit_block;
        count -= n * tone_fit_block;
    }
    if (count != 0) {
        add_sums(kernel_->doubles(i, q, cos_.data(), sin_.data(), count), count);
    }
}

void tone_accumulator::block_sums_of(const double* i, const double* q, std::size_t blocks, block_sums* out) const
{
    constexpr std::size_t batch = 8;  // as add() gives them to the kernel
    for (std::size_t first = 0; first < blocks; first += batch) {
        const std::size_t n = std::min(batch, blocks - first);
        kernel_->whole_blocks(i + first * tone_fit_block, q + first * tone_fit_block, cos_.data(), sin_.data(), n,
                              out + first);
    }
}

void tone_accumulator::add_blocks(const block_sums* blocks, std::size_t count)
{
    for (std::size_t b = 0; b < count; ++b) {
        add_sums(blocks[b], tone_fit_block);
    }
}

void tone_accumulator::add(const float* i, const float* q, std::size_t count)
{
    add_sums(kernel_->floats(i, q, cos_.data(), sin_.data(), count), count);
}

void tone_accumulator::add_sums(const block_sums& b, std::size_t count)
{
    cplx e1 = block_e1_, e2 = block_e2_, ne1 = block_ne1_;
    if (count != tone_fit_block) {
        e1 = e2 = ne1 = 0;
        for (std::size_t m = 0; m < count; ++m) {
            const cplx e(cos_[m], sin_[m]);
            e1 += e;
            e2 += e * e;
            ne1 += static_cast<double>(m) * e;
        }
    }
    const double n0 = static_cast<double>(sums_.count);
    const cplx r = rotation_;
    const cplx down(b.down_re, b.down_im);
    sums_.power += b.power;
    sums_.x += cplx(b.sum_i, b.sum_q);
    sums_.x_down += std::conj(r) * down;
    sums_.x_up += r * cplx(b.up_re, b.up_im);
    sums_.nx_down += std::conj(r) * (n0 * down + cplx(b.n_down_re, b.n_down_im));
    sums_.e1 += r * e1;
    sums_.e2 += r * r * e2;
    sums_.ne1 += r * (n0 * e1 + ne1);
    sums_.count += count;
    // The next block's rotation, kept on the unit circle.
    rotation_ *= block_step_;
    rotation_ /= std::abs(rotation_);
}

four_parameter_fit fit_four_parameter(const tone_sums& s)
{
    const double n = static_cast<double>(s.count);
    const cplx a0 = tone_at(s);
    // Bases: E, 1, and (n / N) a0 E, whose coefficient j dw N is imaginary:
    // a e^{j(w + dw)n} ~ a E + j dw n a0 E.
    const double sum_n = n * (n - 1) / 2;
    const double sum_nn = (n - 1) * n * (2 * n - 1) / 6;
    gram_matrix<3> gram{};
    gram[0] = {cplx(n), std::conj(s.e1), a0 * (sum_n / n)};
    gram[1][1] = cplx(n);
    gram[1][2] = a0 * s.ne1 / n;
    gram[2][2] = std::norm(a0) * sum_nn / (n * n);
    make_hermitian(gram);
    const std::array<cplx, 3> data{s.x_down, s.x, std::conj(a0) * s.nx_down / n};
    double explained = 0;
    const auto theta = solve<3, 5>(
        gram, data, std::array<column, 5>{{{0, false}, {0, true}, {1, false}, {1, true}, {2, true}}}, explained);
    four_parameter_fit fit;
    fit.omega = wrap_angle(s.omega + theta[4] / n);
    fit.amplitude = {theta[0], theta[1]};
    fit.dc = {theta[2], theta[3]};
    fit.residual_power = std::max(0.0, s.power - explained) / n;
    return fit;
}

iq_fit fit_iq(const tone_sums& s)
{
    const double n = static_cast<double>(s.count);
    // Bases: E, conj(E), 1.
    gram_matrix<3> gram{};
    gram[0] = {cplx(n), std::conj(s.e2), std::conj(s.e1)};
    gram[1][1] = cplx(n);
    gram[1][2] = s.e1;
    gram[2][2] = cplx(n);
    make_hermitian(gram);
    double explained = 0;
    const auto theta = solve<3, 6>(
        gram, {s.x_down, s.x_up, s.x},
        std::array<column, 6>{{{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}}}, explained);
    iq_fit fit;
    fit.tone = {theta[0], theta[1]};
    fit.image = {theta[2], theta[3]};
    fit.dc = {theta[4], theta[5]};
    // Re(a E + b conj(E)) = (a_re + b_re) cos - (a_im - b_im) sin, and
    // Im(...) = (a_im + b_im) cos + (a_re - b_re) sin; R cos(wn + p) has
    // cos coefficient R cos p and sin coefficient -R sin p.
    const cplx i_part(fit.tone.real() + fit.image.real(), fit.tone.imag() - fit.image.imag());
    const cplx q_part(fit.tone.imag() + fit.image.imag(), -(fit.tone.real() - fit.image.real()));
    fit.i_amplitude = std::abs(i_part);
    fit.i_phase = std::arg(i_part);
    fit.q_amplitude = std::abs(q_part);
    fit.q_phase = std::arg(q_part);
    return fit;
}

}  // namespace qmt3642
