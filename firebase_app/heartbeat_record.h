// The heartbeat record of one app and its encoding in the heartbeat file:
// a FlatBuffers buffer with root StoredHeartbeats (heartbeats.fbs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace firebase::heartbeat {

// The record in memory: the most recent recorded date, and for each
// user-agent text its dates, oldest first. Agents sort by their bytes.
struct HeartbeatRecord {
  std::string last_date;
  std::map<std::string, std::vector<std::string>> entries;

  bool operator==(const HeartbeatRecord& other) const {
    return last_date == other.last_date && entries == other.entries;
  }
};

// The record as a FlatBuffers buffer with root StoredHeartbeats; every field
// of every table is written, empty or not.
std::vector<uint8_t> EncodeHeartbeats(const HeartbeatRecord& record);
// The same, no longer than `max_size`: the entries of the agents whose newest
// date is oldest are left out, as few as it takes (the last date itself
// always stays). `left_out` receives their number.
std::vector<uint8_t> EncodeHeartbeatsWithin(const HeartbeatRecord& record, size_t max_size,
                                            size_t* left_out);
// The record of a buffer; an empty record if the bytes fail the buffer check.
HeartbeatRecord DecodeHeartbeats(const uint8_t* data, size_t size);

}  // namespace firebase::heartbeat
