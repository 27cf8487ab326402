#pragma once
// Exceptions and small constants shared by every unit of the table engine.
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

// Every file, lock, format and field error of the engine (raised through the
// engine's error routine, see ErrorTable.h), and the root of every error the
// engine raises: its password, conversion and expression errors derive from
// it, so that a caller that catches EXBaseError catches them all.
class EXBaseError : public std::runtime_error {
public:
    explicit EXBaseError(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A table opened with a password that does not fit it (or without one).
class EXBaseEncryption : public EXBaseError {
public:
    using EXBaseError::EXBaseError;
};

// A text that does not read as a number or a date. Field access turns it into
// its own message; it is an EXBaseError so that a caller that only knows the
// engine's errors still catches it.
class EXBaseConvertError : public EXBaseError {
public:
    using EXBaseError::EXBaseError;
};

// Sets a variable (a flag, mostly) for the length of a scope and puts the
// old value back.
template <class T>
class TxbScopedValue {
public:
    TxbScopedValue(T &slot, T value) : FSlot(slot), FOld(slot) { slot = value; }
    ~TxbScopedValue() { FSlot = FOld; }
    TxbScopedValue(const TxbScopedValue &) = delete;
    TxbScopedValue &operator=(const TxbScopedValue &) = delete;

private:
    T &FSlot;
    T FOld;
};
using TxbFlagScope = TxbScopedValue<bool>;

// Runs steps that must all be tried, such as closing every file, and keeps
// the first failure to report once they have all run.
class TxbFirstFailure {
public:
    template <class Step>
    void Run(Step &&step)
    {
        try {
            step();
        } catch (...) {
            if (!FFailure)
                FFailure = std::current_exception();
        }
    }
    bool Failed() const { return FFailure != nullptr; }
    void Rethrow() const
    {
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    std::exception_ptr FFailure;
};

// A logical value is true when its first character is one of xbTrueChars.
inline constexpr std::string_view xbTrueChars = "TtYyJj";
inline constexpr std::string_view xbFalseChars = "FfNn";

// Replaces each "%s" of fmt, in order, by the next argument ("%%" gives "%").
// A "%s" without an argument left stays as it is.
std::string xbFormat(std::string_view fmt, std::initializer_list<std::string_view> args);
