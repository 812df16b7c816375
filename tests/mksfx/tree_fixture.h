// A folder tree to archive, written deterministically, and a comparison of
// two trees as unzip leaves them: paths, bytes and modification times.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// The sample tree: a few hundred files in nested folders, of text, noise,
// mixed and no bytes at all; empty folders, one of them nested; names with
// blanks and non-ASCII characters that code page 1252 holds; modification
// times on odd and even seconds over several years.
void WriteSampleTree(const std::string& root);

// Words of a small vocabulary, and bytes that do not compress; the same for
// the same seed.
Bytes TextContent(std::uint32_t seed, std::size_t size);
Bytes NoiseContent(std::uint32_t seed, std::size_t size);

// Writes a file with the given modification time (seconds since 1970).
void WriteFileAt(const std::string& path, const Bytes& content, std::int64_t mtime);

// Differences of actual from expected, one per line, "" when there are none.
// With times, each file's time must be the source's rounded up to an even
// second, as DOS times keep it.
std::string CompareTrees(const std::string& expected, const std::string& actual, bool times);

// Every path under root, relative, folders ending in "/", sorted.
std::vector<std::string> TreePaths(const std::string& root);
