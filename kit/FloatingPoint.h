// The floating-point exception mask of the process. Hardware traps stay masked (an unmasked trap
// ends a C++ process on a division by zero instead of showing an error); the program's own
// arithmetic checks the status flags instead and raises an error for every exception that the
// mask leaves unmasked.
#pragma once

#include "KitError.h"

#include <QFlags>

namespace Kit {

enum class FpException {
    Invalid = 0x01,
    Denormal = 0x02,
    DivByZero = 0x04,
    Overflow = 0x08,
    Underflow = 0x10,
    Precision = 0x20,
};
Q_DECLARE_FLAGS(FpExceptions, FpException)
Q_DECLARE_OPERATORS_FOR_FLAGS(FpExceptions)

class FloatingPointError : public Error {
public:
    FloatingPointError(FpException kind, const QString& message) : Error(message), m_kind(kind) {}
    FpException kind() const { return m_kind; }

private:
    FpException m_kind;
};

namespace FloatingPoint {

inline constexpr FpExceptions kAll = FpException::Invalid | FpException::Denormal |
                                     FpException::DivByZero | FpException::Overflow |
                                     FpException::Underflow | FpException::Precision;

// The masked exceptions; all six until the start-up sets its own mask.
FpExceptions mask();
void setMask(FpExceptions masked);

// Clears the status flags before a checked computation.
void clear();
// Raises FloatingPointError for the first unmasked exception whose flag is set, then clears.
void raiseUnmasked();

// Runs a computation and raises for the unmasked exceptions it caused.
template <class F> auto checked(F&& compute) {
    clear();
    auto result = compute();
    raiseUnmasked();
    return result;
}

// A value that came from elsewhere: not a number counts as an invalid operation and an
// infinity as an overflow, raised when unmasked.
double checkValue(double value);

double divide(double dividend, double divisor);
double multiply(double a, double b);

} // namespace FloatingPoint
} // namespace Kit
