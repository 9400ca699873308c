#pragma once
// CBitArray: bits addressed by a 64-bit number, bit i in byte i / 8 under
// the mask 0x80 >> (i mod 8) (the most significant bit of a byte first).
// An owning array allocates its zeroed bytes and frees them; a view lies
// over bytes another array owns (a hex line's 16 change marks inside its
// block's marks) and frees nothing. Bit numbers outside 0 .. count - 1 are
// ignored by the setters and read as clear.
#include <cstdint>
#include <memory>

class CBitArray {
public:
    // An owning array of that many bits, all clear.
    explicit CBitArray(uint64_t bitCount);
    // A view over bytes owned elsewhere.
    CBitArray(uint8_t* data, uint64_t bitCount);
    ~CBitArray() = default;
    CBitArray(const CBitArray&) = delete;
    CBitArray& operator=(const CBitArray&) = delete;
    CBitArray(CBitArray&&) noexcept = default;
    CBitArray& operator=(CBitArray&&) noexcept = default;

    uint64_t GetBitCount() const { return m_bits; }
    // Bytes allocated: the bit count / 8 rounded up; 0 for a view.
    uint64_t GetByteCount() const { return m_bytes; }
    const uint8_t* GetData() const { return m_data; }
    bool IsView() const { return m_owned == nullptr; }

    void Set(uint64_t i);
    void Clear(uint64_t i);
    void Toggle(uint64_t i);
    bool Test(uint64_t i) const;

    // The bits start .. end - 1, where end is start + count, or the bit count
    // when count is 0 or start + count reaches past it. A start beyond the
    // bit count does nothing (false for the test).
    void SetRange(uint64_t start, uint64_t count);
    void ClearRange(uint64_t start, uint64_t count);
    bool AnySetInRange(uint64_t start, uint64_t count) const;

    // Every byte of an owning array becomes 0xFF, 0x00 or its complement; a
    // view is left unchanged.
    void SetAll();
    void ClearAll();
    void InvertAll();

    bool AnySet() const;
    bool NoneSet() const { return !AnySet(); }
    uint64_t CountSet() const;
    // The bit number of the n-th set bit counting from 1; 0 when n exceeds
    // the bit count or fewer than n bits are set.
    uint64_t FindNthSet(uint64_t n) const;

private:
    // The end of a range, or false when the start lies past the bits.
    bool RangeEnd(uint64_t start, uint64_t count, uint64_t& end) const;
    void FillRange(uint64_t start, uint64_t end, bool value);

    std::unique_ptr<uint8_t[]> m_owned;
    uint8_t* m_data = nullptr;
    uint64_t m_bits = 0;
    uint64_t m_bytes = 0;
};
