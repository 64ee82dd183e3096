// Reading the accessibility tree of a browser's page over libatspi.
#include <atspi/atspi.h>

#include "platform/browser/AtspiTree.hpp"

namespace pelisk::atspi_tree {

namespace {
// Steps up from a field to its document; pages nest a few dozen deep.
constexpr int kMaxDocumentDepth = 64;
}  // namespace

void dropError(GError*& error) {
    if (error != nullptr) g_error_free(error);
    error = nullptr;
}

// The process of an accessible object; 0 when unknown.
gint processOf(AtspiAccessible* object) {
    GError* error = nullptr;
    const gint pid = static_cast<gint>(atspi_accessible_get_process_id(object, &error));
    if (error != nullptr || pid <= 0) {
        dropError(error);
        return 0;
    }
    return pid;
}

// An object's name on the bus: its application and path.
std::string nameOf(AtspiAccessible* object) {
    const AtspiObject* o = ATSPI_OBJECT(object);
    if (o == nullptr || o->path == nullptr) return {};
    std::string name = o->app != nullptr && o->app->bus_name != nullptr ? o->app->bus_name : "";
    return name + ':' + o->path;
}

BrowserFieldRole roleOf(AtspiAccessible* field) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(field, &error);
    if (error != nullptr) {
        dropError(error);
        return BrowserFieldRole::none;
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(field);
    const bool focused = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    const bool editable = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    const bool multiLine = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE);
    if (states != nullptr) g_object_unref(states);
    if (!focused) return BrowserFieldRole::none;
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return BrowserFieldRole::password;
        case ATSPI_ROLE_COMBO_BOX:
            return BrowserFieldRole::comboBox;
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_TEXT:
            return editable && !multiLine ? BrowserFieldRole::text : BrowserFieldRole::none;
        default:
            return BrowserFieldRole::none;
    }
}

// The nearest web document up the parents of `field` (itself included);
// a new reference, or null.
AtspiAccessible* documentOf(AtspiAccessible* field) {
    AtspiAccessible* node = static_cast<AtspiAccessible*>(g_object_ref(field));
    for (int depth = 0; node != nullptr && depth < kMaxDocumentDepth; ++depth) {
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (error != nullptr) {
            dropError(error);
            break;
        }
        if (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME) return node;
        AtspiAccessible* parent = atspi_accessible_get_parent(node, &error);
        dropError(error);
        g_object_unref(node);
        node = parent;
    }
    if (node != nullptr) g_object_unref(node);
    return nullptr;
}

// The address of the document the field belongs to: the nearest web
// document up its parents, its "DocURL" or "URI" attribute.
std::optional<std::string> pageAddressOf(AtspiAccessible* field) {
    ObjectRef node(documentOf(field));
    if (node.object == nullptr) return std::nullopt;
    return documentAddress(node.object);
}
std::optional<std::string> documentAddress(AtspiAccessible* web) {
    AtspiDocument* document = atspi_accessible_get_document_iface(web);
    if (document == nullptr) return std::nullopt;
    std::optional<std::string> address;
    for (const char* name : {"DocURL", "URI"}) {
        GError* error = nullptr;
        gchar* value =
            atspi_document_get_document_attribute_value(document, const_cast<gchar*>(name), &error);
        dropError(error);
        if (value != nullptr && *value != '\0') address = value;
        g_free(value);
        if (address) break;
    }
    g_object_unref(document);
    return address;
}

// The sign-in field of the document holding the focused object of `pid`:
// the first password field for a password, else the last text field
// before it (or the first one of a page without a password field).
// `answered` is false when the page did not answer in time: then nothing
// can be said of its fields.
AtspiAccessible* signInField(AtspiAccessible* document, bool password, bool* hasPassword, bool* answered) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(document);
    if (collection == nullptr) return nullptr;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_SHOWING);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSABLE);
    GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole role : {ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT}) g_array_append_val(roles, role);
    AtspiMatchRule* rule =
        atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, roles,
                             ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GError* error = nullptr;
    GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 200,
                                                 TRUE, &error);
    if (answered != nullptr) *answered = error == nullptr && found != nullptr;
    dropError(error);
    AtspiAccessible* firstPassword = nullptr;
    AtspiAccessible* textBeforeIt = nullptr;
    AtspiAccessible* firstText = nullptr;
    for (guint i = 0; found != nullptr && i < found->len && firstPassword == nullptr; ++i) {
        AtspiAccessible* object = g_array_index(found, AtspiAccessible*, i);
        const AtspiRole role = atspi_accessible_get_role(object, &error);
        dropError(error);
        if (role == ATSPI_ROLE_PASSWORD_TEXT) {
            firstPassword = object;
        } else if (role == ATSPI_ROLE_ENTRY) {
            textBeforeIt = object;
            if (firstText == nullptr) firstText = object;
        }
    }
    if (hasPassword != nullptr) *hasPassword = firstPassword != nullptr;
    AtspiAccessible* chosen = password ? firstPassword : firstPassword != nullptr ? textBeforeIt : firstText;
    if (chosen != nullptr) g_object_ref(chosen);
    if (found != nullptr) {
        for (guint i = 0; i < found->len; ++i) g_object_unref(g_array_index(found, AtspiAccessible*, i));
        g_array_free(found, TRUE);
    }
    g_object_unref(rule);
    g_array_unref(roles);
    g_object_unref(states);
    g_object_unref(collection);
    return chosen;
}

// The focused object of an application, asked of the application itself
// (one match request it answers from its own tree).
AtspiAccessible* askFocused(AtspiAccessible* application) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(application);
    if (collection == nullptr) return nullptr;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(
        states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GError* error = nullptr;
    GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                 TRUE, &error);
    dropError(error);
    AtspiAccessible* focused = nullptr;
    if (found != nullptr) {
        for (guint i = 0; i < found->len; ++i) {
            AtspiAccessible* object = g_array_index(found, AtspiAccessible*, i);
            if (focused == nullptr) focused = static_cast<AtspiAccessible*>(g_object_ref(object));
            g_object_unref(object);
        }
        g_array_free(found, TRUE);
    }
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    return focused;
}

bool isBusy(AtspiAccessible* object) {
    if (object == nullptr) return true;
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool busy = states == nullptr || atspi_state_set_contains(states, ATSPI_STATE_BUSY);
    if (states != nullptr) g_object_unref(states);
    return busy;
}

int characterCount(AtspiAccessible* field) {
    AtspiText* text = atspi_accessible_get_text_iface(field);
    if (text == nullptr) return -1;
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    const bool failed = error != nullptr;
    dropError(error);
    g_object_unref(text);
    return failed ? -1 : count;
}

}  // namespace pelisk::atspi_tree
