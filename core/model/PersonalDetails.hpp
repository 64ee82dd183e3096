#pragma once
// Detail records of the personal categories: bank cards, crypto wallets,
// identity documents, software licence keys. Free text as entered; nothing is
// parsed or normalised.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "model/ModelEquality.hpp"

namespace pelisk {

struct BankCardDetails {
    std::string cardholderName;
    std::string cardNumber;
    std::string expiryMonthYear;
    std::string cvv;
    std::string atmPIN;
    std::string bankName;

    static constexpr auto jsonFields() {
        using R = BankCardDetails;
        return std::tuple{jsonField("cardholderName", &R::cardholderName),
                          jsonField("cardNumber", &R::cardNumber),
                          jsonField("expiryMonthYear", &R::expiryMonthYear),
                          jsonField("cvv", &R::cvv),
                          jsonField("atmPIN", &R::atmPIN),
                          jsonField("bankName", &R::bankName)};
    }
    friend bool operator==(const BankCardDetails& a, const BankCardDetails& b) { return sameRecord(a, b); }
};

struct CryptoWalletDetails {
    std::string networkOrWalletName;
    std::string publicAddress;
    std::vector<std::string> seedWords;  // in phrase order
    std::string passphrase25thWord;
    std::string rawPrivateKey;

    static constexpr auto jsonFields() {
        using R = CryptoWalletDetails;
        return std::tuple{jsonField("networkOrWalletName", &R::networkOrWalletName),
                          jsonField("publicAddress", &R::publicAddress),
                          jsonField("seedWords", &R::seedWords),
                          jsonField("passphrase25thWord", &R::passphrase25thWord),
                          jsonField("rawPrivateKey", &R::rawPrivateKey)};
    }
    friend bool operator==(const CryptoWalletDetails& a, const CryptoWalletDetails& b) {
        return sameRecord(a, b);
    }
};

struct IdentityDocDetails {
    std::string documentType;
    std::string fullName;
    std::string documentNumber;
    std::string issueDate;
    std::string issuingAuthority;
    std::string address;

    static constexpr auto jsonFields() {
        using R = IdentityDocDetails;
        return std::tuple{
            jsonField("documentType", &R::documentType),         jsonField("fullName", &R::fullName),
            jsonField("documentNumber", &R::documentNumber),     jsonField("issueDate", &R::issueDate),
            jsonField("issuingAuthority", &R::issuingAuthority), jsonField("address", &R::address)};
    }
    friend bool operator==(const IdentityDocDetails& a, const IdentityDocDetails& b) {
        return sameRecord(a, b);
    }
};

struct SoftwareLicenseDetails {
    std::string softwareName;
    std::string version;
    std::string licenseKey;
    std::string licensedToEmail;
    std::int64_t maxActivations = 0;
    std::string vendorName;

    static constexpr auto jsonFields() {
        using R = SoftwareLicenseDetails;
        return std::tuple{jsonField("softwareName", &R::softwareName),
                          jsonField("version", &R::version),
                          jsonField("licenseKey", &R::licenseKey),
                          jsonField("licensedToEmail", &R::licensedToEmail),
                          jsonField("maxActivations", &R::maxActivations),
                          jsonField("vendorName", &R::vendorName)};
    }
    friend bool operator==(const SoftwareLicenseDetails& a, const SoftwareLicenseDetails& b) {
        return sameRecord(a, b);
    }
};

}  // namespace pelisk
