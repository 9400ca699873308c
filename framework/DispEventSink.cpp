/*
 * Puts the arguments of a dispatch call into declared order, borrowing those whose type already
 * matches and converting the others into copies that the destructor clears.
 */
#include "framework/DispEventSink.h"

namespace framework::detail {

CDispArgs::~CDispArgs()
{
    for (UINT i = 0; i < m_count; ++i)
        if (m_owned[i])
            ::VariantClear(&m_args[i]);
}

HRESULT CDispArgs::Take(const DISPPARAMS* params, const VARTYPE* types, UINT count, UINT* argError)
{
    const UINT given = params ? params->cArgs : 0;
    if (given != count || count > kMaxSinkParams)
        return DISP_E_BADPARAMCOUNT;
    for (UINT i = 0; i < count; ++i) {
        // With three arguments, declared parameter 0 sits at rgvarg[2]. This array index is also
        // what argError reports.
        const UINT at = given - 1 - i;
        VARIANT& source = params->rgvarg[at];
        m_args[i] = source; // borrowed: the caller keeps ownership
        m_owned[i] = false;
        m_count = i + 1;
        if (V_VT(&source) == types[i])
            continue;
        if (types[i] & VT_BYREF) {
            if (argError)
                *argError = at;
            return DISP_E_TYPEMISMATCH;
        }
        ::VariantInit(&m_args[i]);
        if (FAILED(::VariantChangeType(&m_args[i], &source, 0, types[i]))) {
            if (argError)
                *argError = at;
            return DISP_E_TYPEMISMATCH;
        }
        // Set only after the conversion succeeds, so the destructor never clears a borrowed
        // argument.
        m_owned[i] = true;
    }
    return S_OK;
}

} // namespace framework::detail
