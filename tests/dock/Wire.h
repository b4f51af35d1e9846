#pragma once

#include "dock/DockCommand.h"
#include "dock/MnpFrame.h"

#include <string>
#include <vector>

// What one side put on the line, read back frame by frame: for tests that check the bytes on
// the wire rather than the outcome alone.
namespace kestrelbay::fake {

struct Wire {
    std::vector<mnp::Frame> frames;
    ByteBuffer stream; // the data of the LTs, each sequence number once, in order

    // "LR LA0 LT1 ... LD": each frame's type, with N(S) or N(R).
    std::string shape() const;
    // The last frames' shape, at most `count` of them.
    std::string tail(std::size_t count) const;
    // Where the Dock command starts in the stream; npos when it is not there.
    std::size_t commandAt(dock::CommandCode code, std::size_t from = 0) const;
};

Wire readWire(mnp::Bytes bytes);

} // namespace kestrelbay::fake
