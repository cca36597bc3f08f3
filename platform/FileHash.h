#pragma once
// The SHA-256 of a file's content, for checking a downloaded file against
// what was published and, again, right before it is put in place.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using TSha256Digest = std::array<std::uint8_t, 32>;

// Reads the regular file at Path in blocks, so a large file costs no memory;
// nullopt when it cannot be opened or read.
std::optional<TSha256Digest> FileSha256(const std::string& Path);

// 64 lower-case hex digits.
std::string Sha256Hex(const TSha256Digest& Digest);

} // namespace platform
