// The smart-import classifier on the rows of an imported file: every item is
// classified, keyed and signed, then linked to the accounts it depends on.
#include <cstdint>

#include "FuzzSupport.hpp"
#include "classifier/SmartItemClassifier.hpp"
#include "interchange/VaultImporterExporter.hpp"
#include "smartimport/SmartImport.hpp"

using namespace pelisk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    (void)SmartItemClassifier::extractHostAndPort(asText(bytes));
    fuzz::tolerating([&] {
        const auto imported = VaultImporterExporter::importItems(bytes, VaultImportFormat::autoDetect);
        std::vector<FullVaultItem> classified;
        classified.reserve(imported.size());
        for (const auto& item : imported) {
            classified.push_back(SmartItemClassifier::classifyAndEnrich(item));
            (void)SmartItemClassifier::accountIdentityKey(classified.back());
            (void)SmartItemClassifier::exactContentSignature(classified.back());
            if (item.summary.primaryURL)
                (void)SmartItemClassifier::extractHostAndPort(*item.summary.primaryURL);
        }
        (void)SmartItemClassifier::computeAutoDependencyLinks(classified, std::nullopt);
    });
    return 0;
}
