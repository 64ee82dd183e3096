#pragma once
// What the one-click reader reads of a page's accessibility tree: each call
// asks the application over the bus, on the reader's own thread.
// libatspi comes before any Qt header (Qt's `signals` keyword breaks GLib's).
#include <atspi/atspi.h>

#include <optional>
#include <string>

#include "platform/browser/BrowserAccess.hpp"

namespace pelisk::atspi_tree {

// A reference owned until the end of the scope.
struct ObjectRef {
    AtspiAccessible* object = nullptr;
    explicit ObjectRef(AtspiAccessible* o = nullptr) : object(o) {}
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() {
        if (object != nullptr) g_object_unref(object);
    }
};

void dropError(GError*& error);

// The process of an accessible object; 0 when unknown.
gint processOf(AtspiAccessible* object);
// An object's name on the bus: its application and path.
std::string nameOf(AtspiAccessible* object);
// The role of a focused field; none when it is not focused or not a field.
BrowserFieldRole roleOf(AtspiAccessible* field);
// The nearest web document up the parents of `field` (itself included);
// a new reference, or null.
AtspiAccessible* documentOf(AtspiAccessible* field);
// The address of the document the field belongs to.
std::optional<std::string> pageAddressOf(AtspiAccessible* field);
std::optional<std::string> documentAddress(AtspiAccessible* web);
// The sign-in field of `document` (a new reference, or null): the first
// password field for a password, else the last text field before it (or the
// first one of a page without a password field). `answered` is false when the
// page did not answer in time.
AtspiAccessible* signInField(AtspiAccessible* document, bool password, bool* hasPassword = nullptr,
                             bool* answered = nullptr);
// The focused object of an application, asked of the application itself; a new reference, or null.
AtspiAccessible* askFocused(AtspiAccessible* application);
// True for a busy object, or null, or one whose states cannot be read.
bool isBusy(AtspiAccessible* object);
// The characters in a field; -1 when they cannot be read.
int characterCount(AtspiAccessible* field);

}  // namespace pelisk::atspi_tree
