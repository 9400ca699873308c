#pragma once
// The S.M.A.R.T. monitor's description of an attribute id: what the
// attribute counts or measures; empty for ids it does not know.
#include <cstdint>

const wchar_t* GetSmartAttributeDescription(uint8_t id);
