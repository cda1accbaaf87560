// The stand-in's NTLM arithmetic against the published test vectors: MD4 from RFC 1320 (A.5) and the
// NTLMv2 example of MS-NLMP 4.2.4 (user "User", domain "Domain", password "Password").

#include "standin/Ntlm.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the NTLM functions byte by byte against published digests, a complete NTLMv2 response and
// the layout of the challenge message. Expected values are written as hex text or plain names; the
// helpers here turn them into bytes, or turn digests into hex, so that both sides can be compared.
// The verification test starts from one good answer and changes a single input at a time, which
// ties each refusal to that input.
std::string hex(const uint8_t* data, size_t size)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// Reads two digits per byte, so "0c00" gives 0x0c, 0x00. A last odd digit is dropped, and stoi
// throws on text that does not start as a hex number.
std::vector<uint8_t> bytes(const std::string& hexText)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hexText.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the low byte first and a zero after it, so "Us" becomes 55 00 73 00. This holds for ASCII
// only.
std::vector<uint8_t> utf16(const std::string& ascii)
{
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

} // namespace

TEST(Ntlm, md4GivesRfc1320sDigests)
{
    // The 80-character text does not fit one 64-byte MD4 block and so tests carrying state over to
    // the next; the empty text tests the padding alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [text, digest] : cases) {
        const auto d = standin::ntlm::md4(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        EXPECT_EQ(hex(d.data(), d.size()), digest) << text;
    }
}

TEST(Ntlm, theNtHashOfMsNlmpsExample)
{
    // The NT hash is MD4 over the password's UTF-16 bytes without a terminator, here 16 bytes for
    // 8 letters.
    const std::vector<uint8_t> password = utf16("Password");
    const auto d = standin::ntlm::md4(password.data(), password.size());
    EXPECT_EQ(hex(d.data(), d.size()), "a4f49c406510bdcab6824ee7c30fd852");
}

// MS-NLMP 4.2.4: server challenge 0123456789abcdef, client challenge aa..aa, time 0, target information
// naming the domain "Domain" and the server "Server"; the NTProofStr 68cd0ab851e51c96aabc927bebef6a1c.
TEST(Ntlm, msNlmpsNtlmV2ResponseProvesThePasswordAndNoOther)
{
    // Each entry is a two-byte id, a two-byte length and the name: 0c00 is 12 bytes, six letters
    // of two bytes. Four zero bytes end the list.
    const std::string targetInfo = "02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000";
    const std::vector<uint8_t> blob = bytes("0101000000000000"
                                            "0000000000000000"
                                            "aaaaaaaaaaaaaaaa"
                                            "00000000" +
                                            targetInfo + "00000000");
    standin::ntlm::Authenticate answer;
    answer.domain = "Domain";
    answer.user = "User";
    answer.ntResponse = bytes("68cd0ab851e51c96aabc927bebef6a1c");
    // The response is the 16-byte proof followed by the blob it was computed over, so a changed
    // byte in the blob would break the proof.
    answer.ntResponse.insert(answer.ntResponse.end(), blob.begin(), blob.end());
    const standin::ntlm::Challenge challenge = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

    EXPECT_TRUE(standin::ntlm::verifyNtlmV2("Password", answer, challenge));
    EXPECT_FALSE(standin::ntlm::verifyNtlmV2("password", answer, challenge));
    standin::ntlm::Authenticate otherDomain = answer;
    otherDomain.domain = "DOMAIN"; // the domain is part of the key as the client wrote it
    EXPECT_FALSE(standin::ntlm::verifyNtlmV2("Password", otherDomain, challenge));
    standin::ntlm::Authenticate lowerUser = answer;
    lowerUser.user = "user"; // the user name is not: it is upper-cased first
    EXPECT_TRUE(standin::ntlm::verifyNtlmV2("Password", lowerUser, challenge));
    standin::ntlm::Challenge another = challenge;
    // Flips one bit, 0xef to 0xee: a proof made for one challenge must not pass for another.
    another[7] ^= 1;
    EXPECT_FALSE(standin::ntlm::verifyNtlmV2("Password", answer, another));
    // An NTLMv1 response is 24 bytes: never an NTLMv2 proof, whatever it holds.
    standin::ntlm::Authenticate v1 = answer;
    // Leaves the right proof and the first 8 bytes of the blob.
    v1.ntResponse.resize(24);
    EXPECT_FALSE(standin::ntlm::verifyNtlmV2("Password", v1, challenge));
}

TEST(Ntlm, theChallengeCarriesTheServerChallengeAndTargetInformation)
{
    const standin::ntlm::Challenge challenge = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> m = standin::ntlm::challengeMessage(challenge, "TOLVI", "ZORVIL");
    ASSERT_TRUE(standin::ntlm::isNtlm(m));
    // Keeps the fixed offsets read below within the message.
    ASSERT_GE(m.size(), 56u);
    EXPECT_EQ(m[8], 2); // CHALLENGE
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 24, m.begin() + 32),
              std::vector<uint8_t>(challenge.begin(), challenge.end()));
    // Length and offset are stored low byte first.
    const size_t infoLength = m[40] | (m[41] << 8);
    const size_t infoAt = m[44] | (m[45] << 8);
    // The target information must be the last part, which lets the final comparison run to the end
    // of the message.
    ASSERT_EQ(infoAt + infoLength, m.size());
    // Id 2 is the domain, with 10 bytes for the five letters of TOLVI; id 1 below is the server,
    // with 12 for ZORVIL.
    std::vector<uint8_t> expected = {2, 0, 10, 0};
    for (uint8_t b : utf16("TOLVI"))
        expected.push_back(b);
    expected.insert(expected.end(), {1, 0, 12, 0});
    for (uint8_t b : utf16("ZORVIL"))
        expected.push_back(b);
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + static_cast<long>(infoAt), m.end()), expected);
}
