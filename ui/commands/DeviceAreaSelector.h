#pragma once
// The device area selector the disk-scan dialog embeds: the device's disk
// bar with a sector-range selector and the typed range. Its full form is a
// control of the device-and-partition view's family, which the program
// installs through SetAreaSelectorFactory; without one the dialog uses a
// plain selector of two typed sector numbers (CPlainAreaSelector).
//
// Sectors are inclusive: a selection is first .. last. The selector sends
// WM_APP_AREA_VALID to its parent (wParam 1: the typed range became valid,
// 0: a typed value was refused) only when that state changes.
#include <windows.h>

#include <cstdint>
#include <memory>

class CNodeDevice;

constexpr UINT WM_APP_AREA_VALID = 35770;

class IDeviceAreaSelector {
public:
    virtual ~IDeviceAreaSelector() = default;
    // Creates the control as a child of the parent over the rectangle
    // (parent client coordinates); null when it could not be made.
    virtual HWND Create(HWND parent, const RECT& rect) = 0;
    virtual HWND GetHwnd() const = 0;
    virtual void SetSelection(uint64_t first, uint64_t last) = 0;
    virtual void GetSelection(uint64_t& first, uint64_t& last) = 0;
    // The whole device: 0 .. total sectors - 1.
    virtual void GetAllowedRange(uint64_t& first, uint64_t& last) = 0;
    virtual void EnableRangeSelection(bool on) = 0;
    virtual void ShowUnallocatedAreas(bool on) = 0;
    virtual void SetFixedArea(bool fixed) = 0;
};

using AreaSelectorFactory = std::unique_ptr<IDeviceAreaSelector> (*)(CNodeDevice* device);
// Installs the factory for the process; returns the previous one.
AreaSelectorFactory SetAreaSelectorFactory(AreaSelectorFactory factory);
// The installed factory's selector, else the plain one.
std::unique_ptr<IDeviceAreaSelector> CreateAreaSelector(CNodeDevice* device);
