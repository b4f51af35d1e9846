/*
 * Releases queued frames in order, one per due time: next() sets lineFreeAt_ to the moment the
 * frame will be through the line, and nextTime() adds the gap to it.
 */
#include "dock/FramePacer.h"

namespace kestrelbay::mnp {

void FramePacer::push(std::vector<ByteBuffer> frames) {
    for (ByteBuffer& frame : frames)
        queue_.push_back(std::move(frame));
}

std::optional<Micros> FramePacer::nextTime() const {
    if (queue_.empty())
        return std::nullopt;
    return lineFreeAt_ ? *lineFreeAt_ + gap_ : Micros{0};
}

std::optional<ByteBuffer> FramePacer::next(Micros now) {
    const std::optional<Micros> due = nextTime();
    if (!due || now < *due)
        return std::nullopt;
    ByteBuffer frame = std::move(queue_.front());
    queue_.pop_front();
    lineFreeAt_ = now + lineTime(frame.size());
    return frame;
}

Micros FramePacer::lineTime(std::size_t bytes) const {
    if (bitsPerSecond_ <= 0)
        return Micros{0};
    // 100 bytes at 38,400 bits a second take 26,041 microseconds, the fraction dropped.
    return Micros{
        static_cast<Micros::rep>(bytes * 10'000'000 / static_cast<std::size_t>(bitsPerSecond_))};
}

} // namespace kestrelbay::mnp
