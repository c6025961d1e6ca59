/*
 * Keeps the process floating-point mask in an atomic and turns the status flags from <cfenv> into
 * FloatingPointError. checked, divide and multiply clear the flags, compute, then call
 * raiseUnmasked, which compares the flags with the complement of the mask. checkValue sets the
 * flag that a NaN or an infinity would have raised, so values from elsewhere go through the same
 * test.
 */
#include "FloatingPoint.h"

#include <atomic>
#include <cfenv>
#include <cmath>

namespace Kit::FloatingPoint {

namespace {
// All six kinds start masked, so nothing is raised until setMask unmasks some.
std::atomic<int> g_mask{static_cast<int>(kAll.toInt())};

// Keeps the compiler from folding or moving the operation past the flag test.
double opaque(double v) {
    volatile double x = v;
    return x;
}
} // namespace

FpExceptions mask() {
    return FpExceptions::fromInt(g_mask.load());
}

void setMask(FpExceptions masked) {
    g_mask.store(static_cast<int>(masked.toInt()));
}

void clear() {
    std::feclearexcept(FE_ALL_EXCEPT);
}

void raiseUnmasked() {
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    // Flags are cleared before any throw, so the next check starts with no flags set.
    std::feclearexcept(FE_ALL_EXCEPT);
    // Denormal can be unmasked but has no entry in the table below, so it is never raised here.
    const FpExceptions unmasked = ~mask() & kAll;
    // In the order of the platform's own checks: invalid, zero divide, overflow, underflow,
    // precision.
    const struct {
        int flag;
        FpException kind;
        const char* message;
    } checks[] = {
        {FE_INVALID, FpException::Invalid, "Operazione in virgola mobile non valida"},
        {FE_DIVBYZERO, FpException::DivByZero, "Divisione in virgola mobile per zero"},
        {FE_OVERFLOW, FpException::Overflow, "Overflow in virgola mobile"},
        {FE_UNDERFLOW, FpException::Underflow, "Underflow in virgola mobile"},
        {FE_INEXACT, FpException::Precision, "Perdita di precisione in virgola mobile"},
    };
    // Only the first match throws: with both invalid and overflow set, only invalid is reported.
    for (const auto& c : checks) {
        if ((flags & c.flag) && unmasked.testFlag(c.kind))
            throw FloatingPointError(c.kind, QString::fromUtf8(c.message));
    }
}

double checkValue(double value) {
    clear();
    if (std::isnan(value))
        std::feraiseexcept(FE_INVALID);
    else if (std::isinf(value))
        std::feraiseexcept(FE_OVERFLOW);
    raiseUnmasked();
    return value;
}

double divide(double dividend, double divisor) {
    // The volatile round trips make the division happen at run time between the clear and the flag
    // test.
    return checked([&] { return opaque(opaque(dividend) / opaque(divisor)); });
}

double multiply(double a, double b) {
    return checked([&] { return opaque(opaque(a) * opaque(b)); });
}

} // namespace Kit::FloatingPoint
