#include "TdsMessageReader.h"

#include "TdsChannel.h"
#include "TdsPacket.h"

namespace standin {

namespace {
// A batch far beyond anything a client of ours sends; past it the peer is not speaking TDS.
constexpr size_t kMaxMessageSize = 64u * 1024 * 1024;
} // namespace

bool TdsMessageReader::read(TdsMessage& message)
{
    message.payload.clear();
    for (;;) {
        uint8_t header[tds::kHeaderSize];
        if (!channel_.recvExact(header, sizeof header))
            return false;
        const size_t length = (static_cast<size_t>(header[2]) << 8) | header[3];
        if (length < tds::kHeaderSize)
            return false;
        const size_t body = length - tds::kHeaderSize;
        if (message.payload.size() + body > kMaxMessageSize)
            return false;
        message.type = header[0];
        const size_t at = message.payload.size();
        message.payload.resize(at + body);
        if (body > 0 && !channel_.recvExact(message.payload.data() + at, body))
            return false;
        if ((header[1] & tds::kStatusEndOfMessage) != 0 || message.type == tds::kAttention)
            return true;
    }
}

} // namespace standin
