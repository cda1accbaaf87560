/*
 * Opens one TCP connection and speaks TDS over it by hand, one request and then one reply. login()
 * has to come first, since its PRELOGIN and LOGIN7 exchange yields the session id and the packet
 * size that later requests are cut to. A request is built as a bare payload, cut up by
 * splitIntoPackets and written out by sendMessage. A reply comes back through readReply, which
 * follows the packet headers and leaves the tokens alone. Only the login reply has its tokens
 * examined, once payloadOf has joined the packet bodies.
 */
#include "TdsWireClient.h"

#include "standin/TdsPacket.h"
#include "standin/Ucs2.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

// One mebibyte, so that a single recv can take in many packets of a long reply.
constexpr size_t kReadBytes = 1u << 20;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Low byte first, as TDS payload fields are: 0x1234 goes out as 34 12. Packet headers and PRELOGIN
// offsets are high byte first and are written by hand.
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites two bytes that must already exist; the vector isn't grown.
void set16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Builds a table of five-byte entries (type, offset, length), a terminator, then the data. The
// position in the list doubles as the option's type, so the order of the entries matters.
std::vector<uint8_t> preloginRequest()
{
    // VERSION, ENCRYPTION (not supported: no TLS), INSTOPT (the default instance), THREADID, MARS off.
    const std::vector<std::vector<uint8_t>> data = {{0, 0, 0, 0, 0, 0}, {0x02}, {0x00}, {0, 0, 0, 0}, {0x00}};
    std::vector<uint8_t> out;
    // Offsets count from the start of the payload, so the first data lies behind five entries and
    // the terminator: 5 * 5 + 1 = 26. With lengths 6, 1, 1, 4 and 1 the offsets are 26, 32, 33, 34
    // and 38.
    uint16_t offset = static_cast<uint16_t>(data.size() * 5 + 1);
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(offset >> 8));
        out.push_back(static_cast<uint8_t>(offset));
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(data[i].size()));
        offset = static_cast<uint16_t>(offset + data[i].size());
    }
    out.push_back(0xFF);
    for (const auto& d : data)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

// Lays out the fixed part first, then appends the strings and patches their places into the table,
// as an offset is known only once the strings before it are in.
std::vector<uint8_t> login7(const WireLogin& login)
{
    constexpr size_t kFixed = 94;
    std::vector<uint8_t> out;
    put32(out, 0); // total length, below
    put32(out, standin::tds::kTds74);
    put32(out, login.packetSize);
    put32(out, 0x07000000);                          // client program version
    put32(out, static_cast<uint32_t>(::getpid()));   // client process id
    put32(out, 0);                                   // connection id
    out.insert(out.end(), {0xE0, 0x03, 0x00, 0x00}); // option flags 1, 2, type flags, option flags 3
    put32(out, 0);                                   // time zone
    put32(out, 0x0409);                              // LCID
    out.resize(kFixed, 0);                           // offset table and client id, filled below

    // Writes one table entry, a byte offset and a length in UTF-16 units, not bytes. With the
    // default names the host name gets offset 94 and length 13, takes 26 bytes, and the user name
    // follows at 120.
    auto text = [&](size_t tableAt, std::string_view utf8, bool password) {
        std::vector<uint8_t> units = standin::utf8ToUtf16le(utf8);
        // LOGIN7 wants the two halves of each password byte swapped and the result XORed with
        // 0xA5: 0x61 becomes 0x16, then 0xB3.
        if (password)
            for (uint8_t& b : units)
                b = static_cast<uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
        set16(out, tableAt, static_cast<uint16_t>(out.size()));
        set16(out, tableAt + 2, static_cast<uint16_t>(units.size() / 2));
        out.insert(out.end(), units.begin(), units.end());
    };
    text(36, login.hostName, false);
    text(40, login.user, false);
    text(44, login.password, true);
    text(48, login.appName, false);
    text(52, "", false);
    text(60, "zorvil-bench", false);
    text(64, "", false);
    text(68, login.database, false);
    // These fields stay empty: their lengths are still zero from the resize, and their offsets
    // point at the end of the data.
    for (size_t at : {56u, 78u, 82u, 86u})
        set16(out, at, static_cast<uint16_t>(out.size()));
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    return out;
}

// Walks a login reply's tokens: the packet size from its ENVCHANGE, and whether a LOGINACK came.
struct LoginOutcome
{
    bool accepted = false;
    uint32_t packetSize = 0;
    std::string error;
};

// Stops quietly at a token cut short and returns what it has gathered so far, so a truncated reply
// without a LOGINACK counts as a refused login.
LoginOutcome readLoginReply(const std::vector<uint8_t>& payload)
{
    LoginOutcome outcome;
    size_t i = 0;
    while (i < payload.size()) {
        const uint8_t token = payload[i++];
        // The DONE family has no length field; 12 bytes of status, command and row count follow
        // the token.
        if (token == 0xFD || token == 0xFE || token == 0xFF) {
            i += 12;
            continue;
        }
        // Without knowing a token's layout there is no telling where the next one starts, so the
        // walk can't go on.
        if (token != 0xE3 && token != 0xAB && token != 0xAA && token != 0xAD)
            fail("login reply: unexpected token " + std::to_string(token));
        if (i + 2 > payload.size())
            break;
        const size_t length = get16(&payload[i]);
        const uint8_t* body = &payload[i + 2];
        if (i + 2 + length > payload.size())
            break;
        if (token == 0xAD)
            outcome.accepted = true;
        // An ERROR body holds number, state and class in 6 bytes, then the message length in
        // units, then the text at 8. The minimum keeps a overlong count inside the token. A later
        // error replaces an earlier one.
        if (token == 0xAA && length >= 8) {
            const size_t units = get16(body + 6);
            outcome.error = standin::utf16leToUtf8(body + 8, std::min(units * 2, length - 8));
        }
        // Type 4 is the packet size change. The new value is decimal text behind a one-byte unit
        // count: "4096" is 4 units, 8 bytes.
        if (token == 0xE3 && length >= 2 && body[0] == 4) {
            const size_t units = body[1];
            const std::string value = standin::utf16leToUtf8(body + 2, std::min(units * 2, length - 2));
            outcome.packetSize = static_cast<uint32_t>(std::stoul(value));
        }
        i += 2 + length;
    }
    return outcome;
}

} // namespace

TdsWireClient::TdsWireClient(const std::string& host, uint16_t port) : buffer_(kReadBytes)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0)
        fail("cannot resolve " + host + ": " + gai_strerror(rc));
    std::string error = "no address";
    // Tries the resolved addresses in order until one connects; if none does, the last connect
    // error is the one reported.
    for (addrinfo* ai = list; ai && fd_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            fd_ = fd;
            break;
        }
        error = std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(list);
    if (fd_ < 0)
        fail("cannot connect to " + host + ":" + std::to_string(port) + ": " + error);
    // Turns off Nagle's delay, which could hold back a small packet and show up in the measured
    // times.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TdsWireClient::~TdsWireClient()
{
    ::close(fd_);
}

void TdsWireClient::sendMessage(uint8_t type, const std::vector<uint8_t>& payload)
{
    // Requests carry session id 0. Before the login has succeeded, packetSize_ is still its
    // default of 4096.
    const std::vector<uint8_t> packets = splitIntoPackets(type, payload, packetSize_, 0);
    const uint8_t* p = packets.data();
    size_t left = packets.size();
    while (left > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error here instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(std::string("send: ") + std::strerror(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void TdsWireClient::login(const WireLogin& login, std::vector<uint8_t>* preloginPackets,
                          std::vector<uint8_t>* loginPackets)
{
    sendMessage(standin::tds::kPrelogin, preloginRequest());
    readReply(preloginPackets);
    std::vector<uint8_t> request = login7(login);
    sendMessage(standin::tds::kLogin7, request);
    std::fill(request.begin(), request.end(), 0); // it holds the password, merely obfuscated
    std::vector<uint8_t> reply;
    // Read into a local vector even when the caller wants no copy, as the session id and the
    // tokens are needed below.
    readReply(&reply);
    if (reply.size() >= standin::tds::kHeaderSize)
        spid_ = static_cast<uint16_t>((reply[4] << 8) | reply[5]);
    if (loginPackets)
        loginPackets->insert(loginPackets->end(), reply.begin(), reply.end());
    const LoginOutcome outcome = readLoginReply(payloadOf(reply));
    if (!outcome.accepted)
        fail("login failed: " + (outcome.error.empty() ? std::string("no LOGINACK") : outcome.error));
    if (outcome.packetSize > 0)
        packetSize_ = outcome.packetSize;
}

void TdsWireClient::sendBatch(std::string_view utf8)
{
    // ALL_HEADERS with the one header TDS 7.2 and later require: no transaction, one request.
    std::vector<uint8_t> payload;
    // The lengths include their own fields: the header is 4 + 2 + 8 + 4 = 18 bytes, and the total
    // adds its own 4 to make 22.
    put32(payload, 22);
    put32(payload, 18);
    put16(payload, 2);
    payload.insert(payload.end(), 8, 0);
    put32(payload, 1);
    standin::appendUtf16le(payload, utf8);
    sendMessage(standin::tds::kSqlBatch, payload);
}

// Packet borders and recv borders are unrelated, so headerHave and bodyLeft carry the position
// within a packet from one recv to the next. A header may arrive as 3 bytes and then 5.
WireReply TdsWireClient::readReply(std::vector<uint8_t>* keep)
{
    WireReply reply;
    uint8_t header[standin::tds::kHeaderSize];
    size_t headerHave = 0;
    size_t bodyLeft = 0;
    bool last = false;
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail(got == 0 ? "the server closed the connection in the middle of a reply"
                          : std::string("recv: ") + std::strerror(errno));
        const uint8_t* p = buffer_.data();
        const uint8_t* end = p + got;
        if (keep)
            keep->insert(keep->end(), p, end);
        reply.bytes += static_cast<size_t>(got);
        while (p < end) {
            if (headerHave < sizeof header) {
                const size_t n = std::min<size_t>(sizeof header - headerHave, static_cast<size_t>(end - p));
                std::memcpy(header + headerHave, p, n);
                headerHave += n;
                p += n;
                if (headerHave < sizeof header)
                    break;
                const size_t length = (static_cast<size_t>(header[2]) << 8) | header[3];
                if (length < sizeof header)
                    fail("a reply packet shorter than its header");
                bodyLeft = length - sizeof header;
                last = (header[1] & standin::tds::kStatusEndOfMessage) != 0;
                ++reply.packets;
            }
            const size_t n = std::min<size_t>(bodyLeft, static_cast<size_t>(end - p));
            p += n;
            bodyLeft -= n;
            // Also reached straight after the header of a packet without a body, which is thus
            // finished even when no more bytes are at hand.
            if (bodyLeft == 0) {
                headerHave = 0;
                if (last) {
                    // Nothing in the buffer is carried over to the next call, so surplus bytes
                    // would be lost and the stream would fall out of step.
                    if (p != end)
                        fail("bytes after the end of a reply");
                    return reply;
                }
            }
        }
    }
}

std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& packets)
{
    std::vector<uint8_t> out;
    out.reserve(packets.size());
    size_t at = 0;
    while (at + standin::tds::kHeaderSize <= packets.size()) {
        const size_t length = (static_cast<size_t>(packets[at + 2]) << 8) | packets[at + 3];
        // A length below the header size must not pass: zero would leave the loop standing still.
        if (length < standin::tds::kHeaderSize || at + length > packets.size())
            fail("a broken packet in a recorded reply");
        out.insert(out.end(), packets.begin() + static_cast<std::ptrdiff_t>(at + standin::tds::kHeaderSize),
                   packets.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return out;
}

std::vector<uint8_t> splitIntoPackets(uint8_t type, const std::vector<uint8_t>& payload, uint32_t packetSize,
                                      uint16_t spid)
{
    // packetSize must exceed the header size, as body is a divisor below, and must fit the
    // header's 16-bit length.
    const size_t body = packetSize - standin::tds::kHeaderSize;
    // Rounds up: at 4096 the body is 4088, so 10000 bytes make 3 packets, the last with 1824 bytes
    // and length 1832. An empty payload still makes one packet, to carry the end-of-message mark.
    const size_t count = payload.empty() ? 1 : (payload.size() + body - 1) / body;
    std::vector<uint8_t> out;
    out.reserve(payload.size() + count * standin::tds::kHeaderSize);
    // One byte wide, so the number after 255 is 0.
    uint8_t id = 1;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * body;
        const size_t n = std::min(body, payload.size() - from);
        const size_t length = n + standin::tds::kHeaderSize;
        const bool lastPacket = i + 1 == count;
        out.insert(out.end(), {type, lastPacket ? standin::tds::kStatusEndOfMessage : uint8_t{0},
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                               static_cast<uint8_t>(spid >> 8), static_cast<uint8_t>(spid), id++, 0});
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(from),
                   payload.begin() + static_cast<std::ptrdiff_t>(from + n));
    }
    return out;
}

} // namespace bench
