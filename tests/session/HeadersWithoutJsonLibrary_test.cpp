// The model's headers, and the session's that every view includes, compile
// without the JSON library: only the files that code records parse it. This
// file fails to build when one of them pulls it in again.
#include "model/AccessDetails.hpp"
#include "model/ItemKinds.hpp"
#include "model/ModelEquality.hpp"
#include "model/PersonalDetails.hpp"
#include "model/SmallItemRecords.hpp"
#include "model/VaultCategoryDetails.hpp"
#include "model/VaultItem.hpp"
#include "model/VaultItemWipe.hpp"
#include "session/SecretTools.hpp"
#include "session/VaultSessionController.hpp"

#ifdef NLOHMANN_JSON_VERSION_MAJOR
#error "a model or session header includes nlohmann/json.hpp; include json/JsonFields.hpp there instead"
#endif
