// Writes the seed corpus of every fuzz target, made by our own encoders:
//   fuzz_seeds <folder>   ->  <folder>/<target>/<n>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "bridge/PelixIPCMessages.hpp"
#include "crypto/ShamirSecretSharing.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "json/Json.hpp"
#include "model/ModelSamples.hpp"
#include "platform/biometric/TouchIDEnvelope.hpp"
#include "store/SqliteDatabase.hpp"
#include "store/VaultFileFormat.hpp"

namespace fs = std::filesystem;
using namespace pelisk;

namespace {

class Corpus {
public:
    Corpus(const fs::path& root, const std::string& target) : folder_(root / target) {
        fs::create_directories(folder_);
    }
    void add(std::string_view bytes) {
        std::ofstream out(folder_ / std::to_string(count_++), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void add(ByteView bytes) { add(asText(bytes)); }
    void addFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string image(std::istreambuf_iterator<char>(in), {});
        add(std::string_view(image));
        fs::remove(path);
    }

private:
    fs::path folder_;
    int count_ = 0;
};

std::string utf16LE(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void vaultSeeds(const fs::path& root) {
    Corpus corpus(root, "vault_file");
    const fs::path scratch = root / "vault.tmp";
    fuzz::writeSeedVault(scratch, fuzz::sampleItems(), false, true);
    corpus.addFile(scratch);
    fuzz::writeSeedVault(scratch, {}, true, false);
    corpus.addFile(scratch);
    // The same vault with newer revisions: the merge replaces instead of adding.
    auto newer = fuzz::sampleItems();
    for (auto& item : newer) item.summary.revision += 5;
    fuzz::writeSeedVault(scratch, newer, false, false);
    corpus.addFile(scratch);
    // A schema of its own: a view where a table belongs.
    fuzz::writeSeedVault(scratch, {}, false, false);
    {
        SqliteDatabase db(scratch, false);
        db.exec(
            "ALTER TABLE vault_meta RENAME TO old_meta; CREATE VIEW vault_meta AS WITH RECURSIVE "
            "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT 'k' || x AS key, x'00' AS val FROM c;");
    }
    corpus.addFile(scratch);
}

void jsonSeeds(const fs::path& root) {
    Corpus corpus(root, "json_records");
    const auto items = fuzz::sampleItems();
    for (const auto& item : items) {
        corpus.add(encodeJson(item.secret, JsonWriteOptions::vault()));
        vaultfile::EncryptedRecordHeaderEnvelope envelope;
        envelope.summary = item.summary;
        corpus.add(vaultfile::encodeEnvelope(envelope));
    }
    vaultfile::EncryptedRecordHeaderEnvelope sentinel;
    sentinel.isSentinel = true;
    sentinel.slotIndex = 1;
    corpus.add(vaultfile::encodeEnvelope(sentinel));
    corpus.add(vaultfile::encodeEnvelope({}));
    vaultfile::SlotPayload slot;
    slot.masterKey = Bytes(32, 0x5A);
    slot.slotIndex = 1;
    slot.createdAt = testing::kDate;
    corpus.add(vaultfile::encodeSlotPayload(slot));
    corpus.add(vaultfile::encodeKdfParams(fuzz::kSeedCost));
    corpus.add(VaultImporterExporter::exportPeliskJSON(items));
}

void importSeeds(const std::string& target, const fs::path& root) {
    Corpus corpus(root, target);
    const auto items = fuzz::sampleItems();
    corpus.add(VaultImporterExporter::exportPeliskJSON(items));
    const std::string apple = VaultImporterExporter::exportAppleCompatibleCSV(items);
    corpus.add(apple);
    corpus.add(utf16LE(apple));
    corpus.add(
        "name,url,username,password,note\n"
        "Shop,https://shop.example/login,alice@mail.example,pa\"\"ss,\"multi\nline\"\n"
        "Mail,https://mail.example,alice@mail.example,m41l,\n"
        "DB,postgres://app:secret@db.example:5432/main,app,secret,replica\n"
        "VPS,ssh://deploy@203.0.113.7:2222,deploy,,-----BEGIN OPENSSH PRIVATE KEY-----\n"
        "Wi-Fi,,,wifi-pass,SSID: Cafe WPA2\n"
        "Stripe,https://dashboard.stripe.com,,sk_live_1234567890abcdef,API_KEY=abc\n"
        "Wallet,,,,abandon ability able about above absent absorb abstract absurd abuse access accident\n");
    corpus.add(
        "Title,URL,Username,Password,Notes,OTPAuth\r\n"
        "Bank,https://bank.example,alice,p,\"\",otpauth://totp/Bank:alice?secret=JBSWY3DPEHPK3PXP\r\n"
        "cPanel,https://host.example:2083,admin,x,hosting panel,\r\n");
    corpus.add(
        R"({"encrypted":false,"items":[)"
        R"({"type":1,"name":"Mail","favorite":true,"notes":"n","login":{"username":"a@mail.example",)"
        R"("password":"p","totp":"JBSWY3DPEHPK3PXP","uris":[{"uri":"https://mail.example"}]},)"
        R"("fields":[{"name":"PIN","value":"1234","type":1},{"name":"Q","value":"A","type":0}]},)"
        R"({"type":2,"name":"Note","notes":"secret note"},)"
        R"({"type":3,"name":"Card","card":{"cardholderName":"A","brand":"Visa","number":"4111111111111111",)"
        R"("expMonth":"12","expYear":"2029","code":"123"}}]})");
}

void bridgeSeeds(const fs::path& root) {
    Corpus corpus(root, "bridge");
    const PelixIPCAction actions[] = {
        PelixIPCAction::ping(), PelixIPCAction::fetchEnv("shop", "staging"), PelixIPCAction::fetchEnv("shop"),
        PelixIPCAction::fetchSecret("mail", true), PelixIPCAction::fetchSSH("host1")};
    for (const auto& action : actions) corpus.add(encodeJson(PelixIPCRequest{action, "pelix", 4242}) + "\n");
    PelixIPCResponse full;
    full.ok = true;
    full.title = "Máy chủ";
    full.username = "deploy";
    full.secretValue = "s3cret";
    full.totpCode = "123456";
    full.envVars = std::map<std::string, std::string>{{"API_KEY", "x"}, {"DB_URL", "postgres://h/db"}};
    full.sshHost = "host1";
    full.sshPort = 2222;
    full.sshUser = "deploy";
    full.sshJumpHost = "jump1";
    full.sshPrivateKeyPEM = "-----BEGIN KEY-----\nabc\n-----END KEY-----";
    corpus.add(encodeJson(full));
    corpus.add(encodeJson(PelixIPCResponse::refusal("Kho đang khoá.")));
}

void envelopeSeeds(const fs::path& root) {
    Corpus corpus(root, "touchid_envelope");
    TouchIDEnvelope envelope;
    envelope.seKeyRepresentation = Bytes(180, 0x11);
    envelope.ephemeralPublicKeyX963 = Bytes(65, 0x04);
    envelope.hkdfSalt = Bytes(32, 0x22);
    envelope.nonce = Bytes(12, 0x33);
    envelope.ciphertextAndTag = Bytes(48, 0x44);
    envelope.enrolledAt = Date::fromSeconds(1'700'000'000);
    JsonWriteOptions options;
    options.dateForm = JsonDateForm::secondsSince2001;
    corpus.add(encodeJson(envelope, options));
    envelope.enrolledFingersDigest = std::string(64, 'a');
    corpus.add(encodeJson(envelope, options));
}

void recoverySeeds(const fs::path& root) {
    Corpus corpus(root, "recovery_code");
    const Bytes key32(32, 0x5A), key16(16, 0xC3);
    for (const auto& shares : {ShamirSecretSharing::split(*SecureBytes::fromBytes(key32), 2, 3),
                               ShamirSecretSharing::split(*SecureBytes::fromBytes(key16), 3, 5)}) {
        for (const auto& share : shares) corpus.add(share.encodedString());
    }
    corpus.add(
        "  plx1 - 1of3t2 -- " +
        ShamirSecretSharing::split(*SecureBytes::fromBytes(key16), 2, 3)[0].encodedString().substr(12) +
        "\n");
}

void totpSeeds(const fs::path& root) {
    Corpus corpus(root, "totp");
    for (const char* seed :
         {"JBSWY3DPEHPK3PXP", "jbsw y3dp-ehpk 3pxp====",
          "otpauth://totp/Bank:alice@mail.example?secret=JBSWY3DPEHPK3PXP&issuer=Bank",
          "otpauth://totp/ACME%20Co:john?SECRET=GEZDGNBVGY3TQOJQ&Digits=8&period=60&algorithm=SHA512",
          "otpauth://totp/x?secret=GEZDGNBV&digits=7&algorithm=SHA256&period=1&secret=AAAA"}) {
        corpus.add(std::string_view(seed));
    }
}

void urlSeeds(const fs::path& root) {
    Corpus corpus(root, "url");
    for (const char* seed : {"foo://user:pw@example.com:8042/over/there?name=ferret#nose",
                             "https://[2001:db8::1]:443/a%20b?x=1&y&z=%C3%A9", "http://[v1.fe]/",
                             "example.com/login", "//host/x", "/x?", "mailto:a@b.example",
                             "postgres://app:secret@db.example:5432/main?sslmode=verify-full",
                             "https://xn--bcher-kva.example/ñ", "ssh://deploy@203.0.113.7:2222"}) {
        corpus.add(std::string_view(seed));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    vaultSeeds(root);
    jsonSeeds(root);
    importSeeds("import", root);
    importSeeds("classifier", root);
    bridgeSeeds(root);
    envelopeSeeds(root);
    recoverySeeds(root);
    totpSeeds(root);
    urlSeeds(root);
    return 0;
}
