#pragma once

// Little-endian fields for every binary file format: a writer that appends them and a reader that
// takes them back. The reader fails as a value, saying only what went wrong with the bytes; each
// format's own module says which fields it has and words the failure its own way.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

namespace lumenvine {

enum class ByteError {
    truncated,  // fewer bytes left than the field needs
    too_long,   // a length prefix over the bound the reader was given
};

template <class T>
using ByteResult = tl::expected<T, ByteError>;
using ByteStatus = tl::expected<void, ByteError>;

template <class T>
concept ByteInteger = std::integral<T> && !std::same_as<T, bool>;

template <ByteInteger T>
[[nodiscard]] constexpr std::array<std::uint8_t, sizeof(T)> to_little_endian(T value) noexcept {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    std::array<std::uint8_t, sizeof(T)> out{};
    for (auto& byte : out) {
        byte = static_cast<std::uint8_t>(bits & 0xFFU);
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8U);
    }
    return out;
}

template <ByteInteger T>
[[nodiscard]] constexpr T from_little_endian(
    std::span<const std::uint8_t, sizeof(T)> bytes) noexcept {
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = sizeof(T); i > 0; --i) {
        bits = static_cast<std::make_unsigned_t<T>>((bits << 8U) | bytes[i - 1]);
    }
    return static_cast<T>(bits);
}

// The same bytes seen as text or as bytes, so that copies between the two are one block copy.
[[nodiscard]] inline std::span<const std::uint8_t> as_bytes_view(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
[[nodiscard]] inline std::string_view as_text_view(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Appends fields to a byte container (a vector, or one that wipes itself); every field goes in as
// one insert.
template <class Bytes>
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) noexcept : out_(out) {}

    template <ByteInteger T>
    void integer(T value) {
        const auto bytes = to_little_endian(value);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void bytes(std::span<const std::uint8_t> data) {
        out_.insert(out_.end(), data.begin(), data.end());
    }
    void bytes(std::string_view data) { bytes(as_bytes_view(data)); }
    // Its size as a `Length`, then the bytes. The caller keeps the size within `Length`.
    template <std::unsigned_integral Length, class Data>
    void sized(const Data& data) {
        integer(static_cast<Length>(std::size(data)));
        bytes(data);
    }

private:
    Bytes& out_;
};

// A length-prefixed field for ByteReader::read, assigned to `out` (a string or byte container).
template <std::unsigned_integral Length, class Container>
struct SizedField {
    Container& out;
    std::size_t max_size;
};

template <std::unsigned_integral Length, class Container>
[[nodiscard]] SizedField<Length, Container> sized_into(
    Container& out, std::size_t max_size = std::numeric_limits<std::size_t>::max()) noexcept {
    return {out, max_size};
}

// Takes fields front to back from a span it does not own. A take that fails moves nothing.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] std::size_t offset() const noexcept { return at_; }
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }
    [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept {
        return bytes_.subspan(at_);
    }

    // The next `size` bytes, as a view into the input.
    [[nodiscard]] ByteResult<std::span<const std::uint8_t>> take(std::size_t size) noexcept {
        if (left() < size) {
            return tl::unexpected(ByteError::truncated);
        }
        const auto taken = bytes_.subspan(at_, size);
        at_ += size;
        return taken;
    }

    template <ByteInteger T>
    [[nodiscard]] ByteResult<T> integer() noexcept {
        const auto taken = take(sizeof(T));
        if (!taken) {
            return tl::unexpected(taken.error());
        }
        return from_little_endian<T>(taken->first<sizeof(T)>());
    }

    // A `Length`, then that many bytes: truncated when the input holds fewer (checked first),
    // too_long when the length is over `max_size`.
    template <std::unsigned_integral Length>
    [[nodiscard]] ByteResult<std::span<const std::uint8_t>> sized(
        std::size_t max_size = std::numeric_limits<std::size_t>::max()) noexcept {
        const std::size_t start = at_;
        const auto size = integer<Length>();
        if (!size) {
            return tl::unexpected(size.error());
        }
        if (*size > left() || *size > max_size) {
            const auto error = *size > left() ? ByteError::truncated : ByteError::too_long;
            at_ = start;
            return tl::unexpected(error);
        }
        return take(*size);
    }

    // Fixed-width integers, byte arrays and sized_into fields, in order; the first that does not
    // read ends it with its error.
    template <class... Fields>
    [[nodiscard]] ByteStatus read(Fields&&... fields) {
        ByteStatus status;
        (void)((status = read_one(std::forward<Fields>(fields))) && ...);
        return status;
    }

private:
    template <ByteInteger T>
    ByteStatus read_one(T& out) noexcept {
        const auto value = integer<T>();
        if (!value) {
            return tl::unexpected(value.error());
        }
        out = *value;
        return {};
    }
    template <std::size_t N>
    ByteStatus read_one(std::array<std::uint8_t, N>& out) noexcept {
        const auto taken = take(N);
        if (!taken) {
            return tl::unexpected(taken.error());
        }
        std::memcpy(out.data(), taken->data(), N);
        return {};
    }
    template <std::unsigned_integral Length, class Container>
    ByteStatus read_one(SizedField<Length, Container> field) {
        const auto taken = sized<Length>(field.max_size);
        if (!taken) {
            return tl::unexpected(taken.error());
        }
        if constexpr (std::is_same_v<typename Container::value_type, char>) {
            field.out.assign(as_text_view(*taken));
        } else {
            field.out.assign(taken->begin(), taken->end());
        }
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

}  // namespace lumenvine
