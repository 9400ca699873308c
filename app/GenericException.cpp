/*
 * Joins an exception's message with the platform's wording for its code.
 */
#include "app/GenericException.h"

#include "app/Platform.h"

void generic_exception::Describe(std::u16string& text) const
{
    // Overwrites whatever the caller's string held.
    text = m_message;
    if (m_systemCode != 0) {
        text += u'\n';
        text += GetSystemMessage(m_systemCode);
    }
}

std::u16string GetSystemMessage(uint32_t code)
{
    return platform::SystemErrorText(code);
}
