/*
 * Holds digest constants shared by the tests as lowercase hex text: 64, 96 and 128 digits, that is
 * 32, 48 and 64 bytes, the output sizes of SHA-256, SHA-384 and SHA-512 that the names carry.
 */
#pragma once
// Digests of known content, as the hex digits of digest texts.

#include <string_view>

namespace velmora::signing::test {

inline constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr std::string_view kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
inline constexpr std::string_view kAbcSha384 =
    "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7";
inline constexpr std::string_view kAbcSha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
    "454d4423643ce80e2a9ac94fa54ca49f";

}  // namespace velmora::signing::test
