/*
 * Writes integers and byte runs little-endian onto any growable byte container, and HeaderReader
 * reads them back in the same order. The reader walks its span from the front with a single
 * offset. Every read checks how many bytes remain first, and when too few remain it returns
 * nullopt or false without moving the offset.
 */
#pragma once

// Little-endian fields of the sync files' clear headers, shared by their readers and writers.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace lumenvine::sync {

template <class T, class Bytes>
void append_le(Bytes& out, T value) {
    // The value is made unsigned so the right shift stays a plain bit shift for negative values;
    // for example, an int16 of -2 (0xFFFE) is written as FE FF.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits & 0xFFU));
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8U);
    }
}

template <class Bytes>
void append_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads a clear header front to back; a take past the end gives nullopt.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::size_t offset() const noexcept { return at_; }
    [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept {
        return bytes_.subspan(at_);
    }

    template <class T>
    std::optional<T> number() {
        // at_ only advances after this kind of check, so it never passes the end and the
        // subtraction cannot wrap.
        if (bytes_.size() - at_ < sizeof(T)) {
            return std::nullopt;
        }
        std::make_unsigned_t<T> bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bits |= static_cast<std::make_unsigned_t<T>>(
                static_cast<std::make_unsigned_t<T>>(bytes_[at_ + i]) << (8U * i));
        }
        at_ += sizeof(T);
        return static_cast<T>(bits);
    }

    // The next `size` bytes, or nullopt past the end.
    std::optional<std::span<const std::uint8_t>> take(std::size_t size) {
        if (bytes_.size() - at_ < size) {
            return std::nullopt;
        }
        // This is a view into the reader's bytes, valid only while those bytes live.
        const auto taken = bytes_.subspan(at_, size);
        at_ += size;
        return taken;
    }

    template <std::size_t N>
    bool bytes(std::array<std::uint8_t, N>& out) {
        if (bytes_.size() - at_ < N) {
            return false;
        }
        std::memcpy(out.data(), bytes_.data() + at_, N);
        at_ += N;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace lumenvine::sync
