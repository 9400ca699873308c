#pragma once
// The user interface's one exception type: the text for the user, an
// optional Windows error code whose system text is added to it, and a kind
// that decides how it is reported (error box, warning box, log only, nothing).
#include <cstdint>
#include <exception>
#include <string>

enum eExceptionKind : int32_t {
    kExError = 0,
    kExRetryable = 1,
    kExWarning = 2,
    kExItemFailed = 3,
    kExSevere = 4,
    kExUnused = 5,
    kExTrace = 6,
    kExStopped = 7,
    kExCancelled = 8,
};

class generic_exception : public std::exception {
public:
    generic_exception() : m_message(u"Unknown exception") {}
    explicit generic_exception(std::u16string message) : m_message(std::move(message)) {}
    generic_exception(std::u16string message, int32_t kind, uint32_t systemCode = 0)
        : m_systemCode(systemCode), m_kind(kind), m_message(std::move(message))
    {
    }
    ~generic_exception() override = default;

    // The standard text is one fixed word on every build; the user's text is
    // Describe's.
    const char* what() const noexcept override { return "exception"; }

    // The message, and after a line break the system's text of the code.
    virtual void Describe(std::u16string& text) const;
    std::u16string Describe() const
    {
        std::u16string t;
        Describe(t);
        return t;
    }

    uint32_t SystemCode() const { return m_systemCode; }
    int32_t Kind() const { return m_kind; }
    const std::u16string& Message() const { return m_message; }

private:
    uint32_t m_systemCode = 0;
    int32_t m_kind = kExError;
    std::u16string m_message;
};

// The system's text for a Windows error code; empty for 0 or an unknown code.
std::u16string GetSystemMessage(uint32_t code);
