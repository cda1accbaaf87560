#pragma once
// Writes the server's TDS tokens into a reply message, in the framing of the negotiated TDS version
// (7.1 has 16-bit user types, 32-bit row counts and 16-bit line numbers; 7.2 and later widen them).

#include "Engine.h"
#include "TdsByteWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

class TdsPacketWriter;

namespace tds {

enum Token : uint8_t
{
    kReturnStatus = 0x79,
    kColMetadata = 0x81,
    kError = 0xAA,
    kInfo = 0xAB,
    kReturnValue = 0xAC,
    kLoginAck = 0xAD,
    kRow = 0xD1,
    kEnvChange = 0xE3,
    kSspiToken = 0xED,
    kDone = 0xFD,
    kDoneProc = 0xFE,
    kDoneInProc = 0xFF,
};

enum DoneStatus : uint16_t
{
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneInXact = 0x04,
    kDoneCount = 0x10,
    kDoneAttention = 0x20,
    kDoneServerError = 0x100,
};

enum EnvChangeType : uint8_t
{
    kEnvDatabase = 1,
    kEnvLanguage = 2,
    kEnvPacketSize = 4,
    kEnvCollation = 7,
    kEnvBeginTransaction = 8,
    kEnvCommitTransaction = 9,
    kEnvRollbackTransaction = 10,
};

/// SQL_Latin1_General_CP1_CI_AS as TDS carries it: LCID 0x0409, case and accent flags, sort id 52.
constexpr uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};
/// The product version the stand-in claims, as @@version spells it: 16.0.1000 (SQL Server 2022 RTM).
constexpr uint8_t kServerVersion[4] = {16, 0, 0x03, 0xE8};

} // namespace tds

class TdsTokenWriter
{
public:
    TdsTokenWriter(TdsPacketWriter& out, uint32_t tdsVersion) : out_(out), version_(tdsVersion) {}
    void setVersion(uint32_t tdsVersion) { version_ = tdsVersion; }
    uint32_t version() const { return version_; }

    void envChange(uint8_t type, const std::string& newValue, const std::string& oldValue);
    void envChangeCollation();
    void envChangeTransaction(uint8_t type, const std::vector<uint8_t>& newValue,
                              const std::vector<uint8_t>& oldValue);
    void message(const Message& msg, const std::string& serverName, const std::string& procName = {});
    void loginAck(uint32_t tdsVersion);
    /// SSPI (0xED): a blob of a Windows login's exchange (an NTLM CHALLENGE, a GSSAPI token).
    void sspi(const std::vector<uint8_t>& blob);
    void done(uint8_t token, uint16_t status, uint16_t curCmd, uint64_t rowCount);
    void columns(const std::vector<Column>& cols);
    void row(const std::vector<Column>& cols, const std::vector<Value>& values);
    void returnStatus(int32_t status);
    /// An output int parameter (the handle of sp_prepare/sp_prepexec).
    void returnValueInt(uint16_t ordinal, const std::string& name, std::optional<int32_t> value);

private:
    bool wide() const; // TDS 7.2 or later
    void userType(TdsByteWriter& b) const;
    void flush();

    TdsPacketWriter& out_;
    uint32_t version_;
    TdsByteWriter buf_;
};

/// TYPE_INFO of a result column, and a value in that column's wire form. Values of another kind than
/// the column's are converted (a number into text, a text into a number) rather than refused.
/// partial: TDS 7.2 and later, where a (max) column goes as PLP (partially length-prefixed) chunks;
/// TDS 7.1 has text, ntext and image in their place.
void writeTypeInfo(TdsByteWriter& b, const Column& col, bool partial);
void writeValue(TdsByteWriter& b, const Column& col, const Value& value, bool partial);

} // namespace standin
