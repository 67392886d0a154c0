#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A window of a file that a walk over its headers reads through, so that a
// file of many tiny parts costs a read system call per window rather than
// per part, while one of large parts costs little more than their headers:
// each refill reads at least kSmallest bytes, twice as many as the last
// where it starts within what that would have held (the reads follow one
// another), up to kLargest. A read at least kLargest long goes past it.
// Plain C++: the tracer tool, which links no Qt, walks its PNGs through it
// too.
class ReadWindow {
public:
    static constexpr int64_t kSmallest = 512;
    static constexpr int64_t kLargest = int64_t(64) << 10;

    // `length` bytes at `offset` of a file of `fileSize` bytes into `data`
    // (fewer at its end or where the file cannot be read), the window read
    // by `readFile(offset, data, length)`, which gives the bytes it read.
    template <typename ReadFile>
    int64_t read(int64_t offset, char* data, int64_t length, int64_t fileSize, ReadFile&& readFile) {
        length = std::min(length, fileSize - offset);
        if (offset < 0 || length <= 0) return 0;
        const int64_t end = m_at + int64_t(m_filled);
        if (offset < m_at || offset + length > end) {
            if (length >= kLargest) return readFile(offset, data, length);
            m_ahead = m_ahead > 0 && offset >= m_at && offset < end + m_ahead
                          ? std::min(2 * m_ahead, kLargest)
                          : kSmallest;
            const int64_t want = std::min(std::max(length, m_ahead), fileSize - offset);
            if (m_bytes.size() < size_t(want)) m_bytes.resize(size_t(want));
            m_at = offset;
            m_filled = size_t(std::max<int64_t>(readFile(offset, m_bytes.data(), want), 0));
        }
        const int64_t got = std::clamp<int64_t>(m_at + int64_t(m_filled) - offset, 0, length);
        if (got > 0) std::memcpy(data, m_bytes.data() + (offset - m_at), size_t(got));
        return got;
    }

private:
    std::vector<char> m_bytes;
    size_t m_filled = 0;  // bytes of the file in the window, from m_at
    int64_t m_at = 0;
    int64_t m_ahead = 0;  // what the last refill read at least
};
