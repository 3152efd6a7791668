// The same logical values in MessagePack, for the baseline library: every
// standard value maps onto its MessagePack counterpart, records onto their
// list forms.
#pragma once

#include <msgpack.hpp>

#include "client/encodable_value.h"

namespace quillet_bench {

// `value` packed by the MessagePack library.
msgpack::sbuffer PackAsMsgpack(const flutter::EncodableValue& value);

}  // namespace quillet_bench
