#pragma once

#include "core/Types.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// Frames on their way to a serial line: each is written on its own, and the next only once the
// line has carried the last one and stayed quiet for a moment. Some Newtons hang on frames that
// follow one another with no pause. No I/O of its own: the owner writes what next() gives.
namespace kestrelbay::mnp {

using Micros = std::chrono::microseconds;

inline constexpr Micros frameGap{2'000};

class FramePacer {
public:
    // 0 bits a second: a line that carries a frame the moment it is written.
    explicit FramePacer(int bitsPerSecond, Micros gap = frameGap)
        : bitsPerSecond_(bitsPerSecond), gap_(gap) {}

    void push(std::vector<ByteBuffer> frames);
    // The next frame, once its time has come; its time on the line counts from `now`.
    std::optional<ByteBuffer> next(Micros now);
    // When next() gives the next frame; nothing when none waits.
    std::optional<Micros> nextTime() const;
    bool isEmpty() const { return queue_.empty(); }

private:
    Micros lineTime(std::size_t bytes) const; // 10 bits a byte: start, 8 data, stop

    int bitsPerSecond_;
    Micros gap_;
    std::deque<ByteBuffer> queue_;
    std::optional<Micros> lineFreeAt_; // when the last frame written is through the line
};

} // namespace kestrelbay::mnp
