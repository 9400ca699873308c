/*
 * Builds the shared CExternalLib on the first call, thread-safely, for later reuse.
 */
#include "app/ExternalLib.h"

CExternalLib& GetExternalLib()
{
    static CExternalLib lib;
    return lib;
}
