/*
 * Checks the Base64 encoder and strict decoder: the RFC vectors in both directions, a round trip
 * over lengths 0 to 299, and a table of non-canonical inputs that must be refused with a message
 * naming the fault. The secret decoding variant must refuse the same inputs with identical
 * messages and yield the same bytes as the plain decoder.
 */
#include "crypto/base64.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lumenvine {
namespace {

using test::bytes_of;

struct Vector {
    std::string_view plain;
    std::string_view encoded;
};

// RFC 4648, section 10.
constexpr Vector rfc_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsEncodeAndDecode) {
    for (const auto& v : rfc_vectors) {
        EXPECT_EQ(base64_encode(bytes_of(v.plain)), v.encoded);
        const auto decoded = base64_decode(v.encoded);
        ASSERT_TRUE(decoded) << v.encoded << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes_of(v.plain));
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    std::vector<std::uint8_t> bytes;
    // Each pass encodes the bytes gathered so far, covering lengths 0 to 299; values run down from
    // 255 and wrap through the cast once i passes 255.
    for (int i = 0; i < 300; ++i) {
        const auto encoded = base64_encode(bytes);
        // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<std::uint8_t>(255 - i));
    }
    // These two bytes map to the alphabet's last two characters, + and /, followed by one pad.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

struct Refused {
    std::string_view text;
    std::string_view description;  // a part of the decoder's message
};

// Refusals cover lengths that are not a multiple of four, pad bits left set, whitespace or bytes
// outside the alphabet, URL-safe characters, and '=' anywhere but the last one or two places.
const Refused refused[] = {
    {"Zg", "invalid length 2"},
    {"Zg=", "invalid length 3"},
    {"Zm9vY", "invalid length 5"},
    {"Zm9vYmFy=", "invalid length 9"},
    {"Zh==", "non-zero unused bits in the last character at offset 1"},
    {"Zm9=", "non-zero unused bits in the last character at offset 2"},
    {"Zm 9v", "invalid byte 0x20 at offset 2"},
    {"Zm9v\n", "invalid byte 0x0a at offset 4"},
    {" Zm9v", "invalid byte 0x20 at offset 0"},
    {"Zm9v\r\nZm9v", "invalid byte 0x0d at offset 4"},
    {"Zm-v", "invalid character '-' at offset 2"},
    {"Zm_v", "invalid character '_' at offset 2"},
    {"Zm9\xc3\xa9", "invalid byte 0xc3 at offset 3"},
    {std::string_view("Zm\0v", 4), "invalid byte 0x00 at offset 2"},
    {"=Zm9", "misplaced padding character '=' at offset 0"},
    {"Zg==Zg==", "misplaced padding character '=' at offset 2"},
    {"Z===", "misplaced padding character '=' at offset 1"},
    {"Zm9v====", "misplaced padding character '=' at offset 4"},
    {"Zm=v", "misplaced padding character '=' at offset 2"},
    {"Zm9vZ===", "misplaced padding character '=' at offset 5"},
};

TEST(Base64, RefusesNonCanonicalTextWithADescription) {
    for (const auto& r : refused) {
        const auto decoded = base64_decode(r.text);
        ASSERT_FALSE(decoded) << "accepted: " << r.text;
        // Only a substring is required, so the decoder may wrap the description in more text.
        EXPECT_NE(decoded.error().find(r.description), std::string::npos)
            << r.text << " -> " << decoded.error();
        // The secret variant applies the same rules.
        const auto secret = base64_decode_secret(r.text);
        ASSERT_FALSE(secret);
        EXPECT_EQ(secret.error(), decoded.error());
    }
}

TEST(Base64, SecretVariantDecodesTheSameBytes) {
    const auto secret = base64_decode_secret("Zm9vYmE=");
    ASSERT_TRUE(secret);
    EXPECT_EQ(std::vector<std::uint8_t>(secret->begin(), secret->end()), bytes_of("fooba"));
}

}  // namespace
}  // namespace lumenvine
