#include "crypto/TOTPGenerator.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "json/Json.hpp"

namespace pelisk {
namespace {

namespace totp = TOTPGenerator;

// The SHA-1 seed of RFC 6238 and its Base32 form.
constexpr std::string_view rfcSeed = "12345678901234567890";
constexpr std::string_view rfcKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

std::optional<TOTPError> totpErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const TOTPError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(TOTPError, Messages) {
    EXPECT_EQ(TOTPError::invalidBase32Secret().errorDescription(), "Mã bí mật 2FA (Base32) không hợp lệ.");
    EXPECT_EQ(TOTPError::invalidOTPAuthURI().errorDescription(),
              "Đường dẫn otpauth:// không đúng định dạng.");
    EXPECT_EQ(TOTPError::invalidParameters().errorDescription(),
              "Thông số TOTP (số chữ số hoặc chu kỳ) không hợp lệ.");
    EXPECT_NE(std::hash<TOTPError>()(TOTPError::invalidBase32Secret()),
              std::hash<TOTPError>()(TOTPError::invalidParameters()));
}

TEST(TOTPAlgorithm, RawValuesAndJson) {
    EXPECT_EQ(rawValue(TOTPAlgorithm::sha512), "SHA512");
    EXPECT_EQ(fromRawValue<TOTPAlgorithm>("SHA256"), TOTPAlgorithm::sha256);
    EXPECT_EQ(fromRawValue<TOTPAlgorithm>("sha256"), std::nullopt);
    EXPECT_EQ(allCases<TOTPAlgorithm>()[2], TOTPAlgorithm::sha512);
    EXPECT_EQ(encodeJson(TOTPAlgorithm::sha1), "\"SHA1\"");
    EXPECT_EQ(decodeJson<TOTPAlgorithm>("\"SHA512\""), TOTPAlgorithm::sha512);
    EXPECT_THROW(decodeJson<TOTPAlgorithm>("\"MD5\""), JsonError);
}

// ---- RFC 6238 Appendix B --------------------------------------------------

struct RfcRow {
    std::int64_t time;
    const char *sha1, *sha256, *sha512;
};

TEST(TOTPGenerate, Rfc6238AppendixB) {
    const RfcRow rows[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    const std::string seed = "1234567890123456789012345678901234567890123456789012345678901234";
    struct Algo {
        TOTPAlgorithm algorithm;
        std::size_t keyLength;
        const char* RfcRow::*code;
    };
    const Algo algos[] = {{TOTPAlgorithm::sha1, 20, &RfcRow::sha1},
                          {TOTPAlgorithm::sha256, 32, &RfcRow::sha256},
                          {TOTPAlgorithm::sha512, 64, &RfcRow::sha512}};
    for (const auto& a : algos) {
        const TOTPConfig config{Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(a.keyLength)),
                                8,
                                30,
                                a.algorithm,
                                std::nullopt,
                                std::nullopt};
        for (const auto& row : rows) {
            SCOPED_TRACE(::testing::Message() << rawValue(a.algorithm) << " at " << row.time);
            const auto snapshot = totp::generate(config, Date::fromSeconds(row.time));
            EXPECT_EQ(snapshot.code, row.*(a.code));
            EXPECT_EQ(snapshot.period, 30);
        }
    }
    EXPECT_EQ(totp::generate(std::string("otpauth://totp/x?secret=") + std::string(rfcKey) + "&digits=8",
                             Date::fromSeconds(59))
                  .code,
              "94287082");
}

TEST(TOTPGenerate, SecondsRemainingPaddingAndClock) {
    const TOTPConfig config = totp::parse(rfcKey);
    EXPECT_EQ(totp::generate(config, Date::fromSeconds(1111111110)).secondsRemaining, 30);
    EXPECT_EQ(totp::generate(config, Date::fromSeconds(1111111139)).secondsRemaining, 1);
    EXPECT_EQ(totp::generate(config, Date::fromMilliseconds(1111111139999)).secondsRemaining, 1);
    // 07081804 with 8 digits: the 6-digit form keeps its leading zero.
    EXPECT_EQ(totp::generate(config, Date::fromSeconds(1111111109)).code, "081804");
    // Before 1970 counts as the epoch.
    EXPECT_EQ(totp::generate(config, Date::fromSeconds(-100)), totp::generate(config, Date::fromSeconds(0)));
    TOTPConfig seven = config;
    seven.digits = 7;
    EXPECT_EQ(totp::generate(seven, Date::fromSeconds(1111111109)).code, "7081804");
}

TEST(TOTPGenerate, InvalidConfiguration) {
    const TOTPConfig good = totp::parse(rfcKey);
    const std::function<void(TOTPConfig&)> faults[] = {
        [](TOTPConfig& c) { c.digits = 9; },
        [](TOTPConfig& c) { c.digits = 5; },
        [](TOTPConfig& c) { c.period = 0; },
        [](TOTPConfig& c) { c.secret.clear(); },
    };
    for (const auto& fault : faults) {
        TOTPConfig config = good;
        fault(config);
        EXPECT_EQ(totpErrorOf([&] { totp::generate(config, Date::fromSeconds(0)); }),
                  TOTPError::invalidParameters());
    }
}

// ---- Base32 ---------------------------------------------------------------

TEST(TOTPBase32, TolerantForms) {
    const Bytes plain = *totp::decodeBase32(rfcKey);
    EXPECT_EQ(plain, Bytes(rfcSeed.begin(), rfcSeed.end()));
    const char* forms[] = {
        "gezdgnbvgy3tqojqgezdgnbvgy3tqojq",        "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ",
        "GEZD-GNBV-GY3T-QOJQ-GEZD-GNBV-GY3T-QOJQ", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====",
        "==GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        EXPECT_EQ(totp::decodeBase32(form), plain);
    }
    EXPECT_EQ(totp::decodeBase32("MZXW6YTBOI"), (Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_EQ(totp::decodeBase32("A"), Bytes{}) << "one character holds no whole byte";
    EXPECT_EQ(totp::decodeBase32(""), std::nullopt);
    EXPECT_EQ(totp::decodeBase32(" - ="), std::nullopt);
    for (const char* bad : {"GEZ0", "GEZ1", "GEZ8", "GEZ9", "GE\tZD", "GE=ZD", "GÉZD", "GEZD\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(totp::decodeBase32(bad), std::nullopt);
    }
}

// ---- Parsing --------------------------------------------------------------

TEST(TOTPParse, BareKey) {
    const TOTPConfig config = totp::parse("  gezd gnbv-gy3t qojq gezd gnbv gy3t qojq==\n");
    EXPECT_EQ(config.secret, *totp::decodeBase32(rfcKey));
    EXPECT_EQ(config.digits, 6);
    EXPECT_EQ(config.period, 30);
    EXPECT_EQ(config.algorithm, TOTPAlgorithm::sha1);
    EXPECT_EQ(config.issuer, std::nullopt);
    EXPECT_EQ(config.accountName, std::nullopt);
}

TEST(TOTPParse, Errors) {
    struct Case {
        std::string text;
        TOTPError error;
    };
    const std::string key(rfcKey);
    const Case cases[] = {
        {"", TOTPError::invalidBase32Secret()},
        {" \n\t ", TOTPError::invalidBase32Secret()},
        {"A", TOTPError::invalidBase32Secret()},
        {"GEZ0GNBV", TOTPError::invalidBase32Secret()},
        {"otpauth://hotp/x?secret=" + key, TOTPError::invalidOTPAuthURI()},
        {"otpauth:///x?secret=" + key, TOTPError::invalidOTPAuthURI()},
        {"otpauth://totp/x%zz?secret=" + key, TOTPError::invalidOTPAuthURI()},
        {"otpauth://hotp/x?digits=9", TOTPError::invalidOTPAuthURI()},
        {"otpauth://totp/x?digits=9", TOTPError::invalidBase32Secret()},
        {"otpauth://totp/x?secret&digits=9", TOTPError::invalidBase32Secret()},
        {"otpauth://totp/x?secret=&digits=9", TOTPError::invalidBase32Secret()},
        {"otpauth://totp/x?secret=A", TOTPError::invalidBase32Secret()},
        {"otpauth://totp/x?secret=" + key + "&digits=9", TOTPError::invalidParameters()},
        {"otpauth://totp/x?secret=" + key + "&digits=5", TOTPError::invalidParameters()},
        {"otpauth://totp/x?secret=" + key + "&period=0", TOTPError::invalidParameters()},
        {"otpauth://totp/x?secret=" + key + "&period=-30", TOTPError::invalidParameters()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(totpErrorOf([&] { totp::parse(c.text); }), c.error);
    }
}

TEST(TOTPParse, AddressParameters) {
    const std::string key(rfcKey);
    struct Case {
        std::string text;
        std::int64_t digits, period;
        TOTPAlgorithm algorithm;
    };
    const Case cases[] = {
        {"OTPAUTH://TOTP/x?secret=" + key, 6, 30, TOTPAlgorithm::sha1},
        {"otpauth://totp/x?SECRET=" + key + "&Digits=8&PERIOD=60&Algorithm=sha512", 8, 60,
         TOTPAlgorithm::sha512},
        {"otpauth://totp/x?secret=" + key + "&algorithm=SHA256&digits=7", 7, 30, TOTPAlgorithm::sha256},
        {"otpauth://totp/x?secret=" + key + "&algorithm=MD5&digits=abc&period=", 6, 30, TOTPAlgorithm::sha1},
        {"otpauth://totp/x?secret=" + key + "&digits&period=+45", 6, 45, TOTPAlgorithm::sha1},
        {"otpauth://totp/x?secret=" + key + "&digits=8&digits=9", 8, 30, TOTPAlgorithm::sha1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TOTPConfig config = totp::parse(c.text);
        EXPECT_EQ(config.secret, *totp::decodeBase32(key));
        EXPECT_EQ(config.digits, c.digits);
        EXPECT_EQ(config.period, c.period);
        EXPECT_EQ(config.algorithm, c.algorithm);
    }
    // Of two secrets the first is used.
    EXPECT_EQ(totp::parse("otpauth://totp/x?secret=MZXW6YTBOI&secret=" + key).secret,
              (Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
}

TEST(TOTPParse, LabelAndIssuer) {
    const std::string query = std::string("?secret=") + std::string(rfcKey);
    struct Case {
        std::string text;
        std::optional<std::string> issuer, account;
    };
    const Case cases[] = {
        {"otpauth://totp/ACME%20Co%3A%20john%40example.com" + query, "ACME Co", "john@example.com"},
        {"otpauth://totp/ACME%20Co:john@example.com" + query + "&issuer=Other", "Other", "john@example.com"},
        {"otpauth://totp/john" + query + "&issuer=ACME", "ACME", "john"},
        {"otpauth://totp/john" + query, std::nullopt, "john"},
        {"otpauth://totp/" + query, std::nullopt, std::nullopt},
        {"otpauth://totp" + query + "&issuer=", "", std::nullopt},
        {"otpauth://totp//a:b//" + query, "a", "b"},
        {"otpauth://totp/%09a%20:%20" + query, "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TOTPConfig config = totp::parse(c.text);
        EXPECT_EQ(config.issuer, c.issuer);
        EXPECT_EQ(config.accountName, c.account);
    }
}

}  // namespace
}  // namespace pelisk
