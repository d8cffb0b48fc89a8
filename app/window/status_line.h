// The status line at the top of the main window: whether the machine is
// connected, whether a capture runs, the batch, and the records and cards
// of this batch, in words and in a colour to be read across the room.
#pragma once

#include <cstdint>
#include <string>

struct StatusLineState {
    bool connected = false;
    bool capturing = false;
    bool machineLost = false;  // a running capture found the machine gone
    std::string batch;         // P_Batch
    std::int32_t records = 0;  // Total_Record_Count
    std::int32_t cards = 0;    // Total_SUM
};

enum class StatusTone { kIdle, kConnected, kCapturing, kTrouble };

struct StatusLine {
    std::string text;
    StatusTone tone = StatusTone::kIdle;
};

// "Connected, capturing | Batch B-17 | This batch: 12 records, 1 440 cards"
StatusLine DescribeStatus(const StatusLineState& state);
