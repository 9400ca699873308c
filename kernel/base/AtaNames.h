#pragma once
// The names of S.M.A.R.T. attributes and the texts of the ATA minor version
// numbers (IDENTIFY word 81), as the device pages and the hardware
// information file show them.
#include <cstdint>

// The attribute's name; empty for an id without one.
const char16_t* GetSmartAttributeName(uint8_t id);
// The standard a minor version number names, and the ATA major version
// reported with it; empty and 0 outside 1-34.
const char16_t* GetAtaMinorVersionText(uint16_t word81, uint8_t& version);
