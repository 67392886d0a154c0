#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

// A window of a file that the reads of its headers (a walk over them, a
// reader that reads only a little at a time) go through, so that a file of
// many tiny parts costs a read system call per window rather than per
// part, while one of large parts costs little more than their headers.
// The window keeps the last two stretches it read, so that two readers a
// window apart at most (a walk ahead of the reads of what it passed) both
// find their bytes. A refill reads at least kSmallest bytes, twice as many
// as a stretch it goes on from (starting within what a stretch twice as
// long would have held), up to kLargest; a read at least kLargest long
// goes past the window. Plain C++: the tracer tool, which links no Qt,
// walks its PNGs through it too.
class ReadWindow {
public:
    static constexpr int64_t kSmallest = 512;
    static constexpr int64_t kLargest = int64_t(64) << 10;

    // `length` bytes at `offset` of a file of `fileSize` bytes into `data`
    // (fewer at its end or where the file cannot be read), the stretches
    // read by `readFile(offset, data, length)`, which gives the bytes it
    // read.
    template <typename ReadFile>
    int64_t read(int64_t offset, char* data, int64_t length, int64_t fileSize, ReadFile&& readFile) {
        length = std::min(length, fileSize - offset);
        if (offset < 0 || length <= 0) return 0;
        int64_t done = 0;
        while (done < length) {
            const int64_t at = offset + done, rest = length - done;
            if (!m_stretches[m_used].holds(at)) {
                if (m_stretches[1 - m_used].holds(at)) {
                    m_used = 1 - m_used;
                } else if (rest >= kLargest) {
                    return done + std::max<int64_t>(readFile(at, data + done, rest), 0);
                } else {
                    // A read that starts within what a stretch twice as
                    // long would have held goes on from it: read further
                    // ahead. The stretch the last read did not use goes.
                    int64_t ahead = kSmallest;
                    for (const Stretch& stretch : m_stretches)
                        if (stretch.size > 0 && at >= stretch.at && at < stretch.end() + stretch.ahead)
                            ahead = std::max(ahead, std::min(2 * stretch.ahead, kLargest));
                    m_used = 1 - m_used;
                    if (!m_stretches[m_used].fill(at, std::min(std::max(rest, ahead), fileSize - at), ahead,
                                                  readFile))
                        break;
                }
            }
            const Stretch& from = m_stretches[m_used];
            const int64_t got = std::min(rest, from.end() - at);
            std::memcpy(data + done, from.bytes.get() + (at - from.at), size_t(got));
            done += got;
        }
        return done;
    }

private:
    struct Stretch {
        std::unique_ptr<char[]> bytes;
        int64_t capacity = 0;
        int64_t at = 0;
        int64_t size = 0;   // of the file's bytes from `at`
        int64_t ahead = 0;  // what it was read with at least

        int64_t end() const { return at + size; }
        bool holds(int64_t offset) const { return offset >= at && offset < end(); }
        // False when nothing could be read.
        template <typename ReadFile>
        bool fill(int64_t offset, int64_t length, int64_t readAhead, ReadFile& readFile) {
            ahead = readAhead;
            if (capacity < length) {
                capacity = std::max(length, std::min(2 * capacity, kLargest));
                bytes = std::make_unique_for_overwrite<char[]>(size_t(capacity));
            }
            at = offset;
            size = std::max<int64_t>(readFile(offset, bytes.get(), length), 0);
            return size > 0;
        }
    };
    Stretch m_stretches[2];
    int m_used = 0;  // the stretch the last read used
};
