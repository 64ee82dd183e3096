// libatspi and GLib come before any Qt header: Qt's `signals` keyword would
// break GLib's declarations.
#include <atspi/atspi.h>
// Needs atspi.h first.
#include <atspi/atspi-gmain.h>

#include <dlfcn.h>

#include "platform/browser/AtspiBrowserReader.hpp"
#include "platform/browser/AtspiConnections.hpp"
#include "platform/browser/AtspiTree.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/autotype/X11ActiveWindow.hpp"

namespace {
// The main context this thread's libatspi connections are set up on.
thread_local GMainContext* atspiConnectionContext = nullptr;
}  // namespace

// libatspi's own calls land here, ahead of its definition in the lookup (see
// AtspiConnections.hpp).
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto libatspiSetup =
        reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    if (atspiConnectionContext != nullptr && (context == nullptr || context == g_main_context_default()))
        context = atspiConnectionContext;
    if (libatspiSetup != nullptr) libatspiSetup(connection, context);
}

namespace pelisk {

using namespace atspi_tree;

void setAtspiConnectionContext(GMainContext* context) {
    atspiConnectionContext = context;
}

namespace {

// Time-outs of one accessibility call: a hung browser costs at most this.
constexpr int kCallTimeoutMs = 400;
constexpr int kStartupTimeoutMs = 1500;
// How long a focus given to a page's field may take to be reported.
constexpr auto kFocusSettle = std::chrono::milliseconds(600);
// The events that mean the page under the keys may have changed, besides
// focus changes: loads, reloads, a document that began or stopped loading
// (busy) or changed its address.
constexpr std::array<const char*, 6> kPageEvents = {
    "document:load-complete",      "document:reload",
    "document:load-stopped",       "document:page-changed",
    "document:attributes-changed", "object:state-changed:busy"};
// Text put into or taken out of a field (counted unless it is the focused one).
constexpr std::array<const char*, 2> kTextChanges = {"object:text-changed:insert",
                                                     "object:text-changed:delete"};
// How long a field may take to report a key typed into it: Chromium reports
// one 10 to 50 ms after the key, a few hundred on a machine with every core busy.
constexpr guint kKeyReportBoundMs = 1500;
// Readings of a password field before its first key, when page events keep coming.
constexpr int kArmReadings = 3;

}  // namespace

struct AtspiBrowserReader::Worker {
    Worker() {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        thread = std::thread([this] { run(); });
    }
    ~Worker() {
        post([this] { g_main_loop_quit(loop); });
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Queues work on the worker's loop (never runs it on the caller's thread).
    void post(std::function<void()> work) {
        auto* heap = new std::function<void()>(std::move(work));
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    void run() {
        // Every libatspi connection is made here (the calls run on this
        // thread) and so runs on this loop alone.
        setAtspiConnectionContext(context);
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        for (auto& [pid, object] : focusedByPid) g_object_unref(object);
        focusedByPid.clear();
        if (listener != nullptr) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            g_object_unref(listener);
        }
        if (pageListener != nullptr) {
            for (const char* type : kPageEvents) atspi_event_listener_deregister(pageListener, type, nullptr);
            g_object_unref(pageListener);
        }
        if (textListener != nullptr) {
            for (const char* type : kTextChanges)
                atspi_event_listener_deregister(textListener, type, nullptr);
            g_object_unref(textListener);
        }
        endWatch();
        // Sources still queued (a late request) are dropped with the context.
        g_main_context_pop_thread_default(context);
    }

    bool ensureStarted() {
        if (started) return true;
        // Its connections are set up on this thread's context (see
        // atspi_dbus_connection_setup_with_g_main above); the deferred
        // events' idle source follows atspi_set_main_context.
        if (atspi_init() > 1) return false;
        atspi_set_main_context(context);
        atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        listener = atspi_event_listener_new(
            [](AtspiEvent* event, void* self) {
                static_cast<Worker*>(self)->focusEvent(event);
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, "object:state-changed:focused", &error)) {
            dropError(error);
            g_object_unref(listener);
            listener = nullptr;
            return false;
        }
        pageListener = atspi_event_listener_new(
            [](AtspiEvent* event, void* self) {
                auto* worker = static_cast<Worker*>(self);
                // The next key's check reads the field's document again.
                if (worker->countEvent(event) == worker->watch.pid) worker->watch.pageEvent = true;
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        for (const char* type : kPageEvents) {
            if (!atspi_event_listener_register(pageListener, type, &error)) dropError(error);
        }
        textListener = atspi_event_listener_new(
            [](AtspiEvent* event, void* self) {
                static_cast<Worker*>(self)->textEvent(event);
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        for (const char* type : kTextChanges) {
            if (!atspi_event_listener_register(textListener, type, &error)) dropError(error);
        }
        started = true;
        return true;
    }

    void count(gint pid) {
        std::lock_guard<std::mutex> hold(eventsLock);
        ++eventsByPid[pid];
    }
    // The process that sent an event, counted; 0 when unknown.
    gint countEvent(AtspiEvent* event) {
        const gint pid = event->source != nullptr ? processOf(event->source) : 0;
        if (pid > 0) count(pid);
        return pid;
    }
    std::uint64_t eventsOf(std::int64_t pid) const {
        std::lock_guard<std::mutex> hold(eventsLock);
        const auto it = eventsByPid.find(static_cast<gint>(pid));
        return it == eventsByPid.end() ? 0 : it->second;
    }

    // Text that went into a field other than the focused one: the browser's
    // address bar showing another page (it changes well before the new
    // page's own events), or a key that reached a page taking over.
    void textEvent(AtspiEvent* event) {
        if (event->source == nullptr) return;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(event->source, &error);
        if (error != nullptr || (role != ATSPI_ROLE_ENTRY && role != ATSPI_ROLE_PASSWORD_TEXT)) {
            dropError(error);
            return;
        }
        const gint pid = processOf(event->source);
        if (pid <= 0) return;
        const auto focused = focusedByPid.find(pid);
        if (focused == focusedByPid.end() || focused->second != event->source) count(pid);
        if (pid != watch.pid) return;
        if (event->source != watch.field) return spoilWatch(KeyCheck::otherField);
        const bool inserted = std::strcmp(event->type, kTextChanges[0]) == 0;
        (inserted ? watch.inserted : watch.deleted) += std::max(0, event->detail2);
        post([this] { answerWatch(); });
    }

    void focusEvent(AtspiEvent* event) {
        const gint pid = countEvent(event);
        if (pid <= 0) return;
        // The watched field may report its own focus again; any other focus change ends the watch.
        if (pid == watch.pid && (event->source != watch.field || event->detail1 == 0))
            spoilWatch(KeyCheck::otherField);
        auto it = focusedByPid.find(pid);
        if (event->detail1 != 0) {
            if (it != focusedByPid.end()) g_object_unref(it->second);
            focusedByPid[pid] = static_cast<AtspiAccessible*>(g_object_ref(event->source));
        } else if (it != focusedByPid.end() && it->second == event->source) {
            g_object_unref(it->second);
            focusedByPid.erase(it);
        }
    }

    // Runs this loop's sources until `done` holds or the focus settle time is over.
    template <typename Done>
    void iterateUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kFocusSettle;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(context, FALSE)) g_usleep(5000);
        }
    }

    BrowserFieldSnapshot inspectAfterChange(BrowserFieldSnapshot snapshot, std::uint64_t since) {
        // The focus that left is reported before the one that came.
        const auto pid = static_cast<gint>(snapshot.window.pid);
        if (ensureStarted())
            iterateUntil([&] { return eventsOf(pid) != since && focusedByPid.count(pid) != 0; });
        return inspect(std::move(snapshot));
    }

    // Focuses the sign-in field of the page `snapshot` looked at, waits for
    // the focus event, and looks again.
    BrowserFieldSnapshot focusField(BrowserFieldSnapshot snapshot, bool password) {
        if (!ensureStarted()) return snapshot;
        const auto pid = static_cast<gint>(snapshot.window.pid);
        if (focusedByPid.count(pid) == 0) learnFocus(pid);
        if (ObjectRef focused(focusedOf(pid)); focused.object != nullptr) {
            ObjectRef document(documentOf(focused.object));
            ObjectRef field(document.object != nullptr ? signInField(document.object, password) : nullptr);
            AtspiComponent* component =
                field.object != nullptr ? atspi_accessible_get_component_iface(field.object) : nullptr;
            if (component != nullptr) {
                GError* error = nullptr;
                const bool asked = atspi_component_grab_focus(component, &error) != FALSE;
                dropError(error);
                g_object_unref(component);
                // The focus event comes over the bus.
                if (asked)
                    iterateUntil([&] {
                        const auto at = focusedByPid.find(pid);
                        return at != focusedByPid.end() && at->second == field.object;
                    });
            }
        }
        return inspect(std::move(snapshot));
    }

    // A field focused before we listened (the bus was just switched on, the
    // browser came up first), or after the last focus left without a new
    // one reported: asked of the browser itself.
    void learnFocus(gint pid) {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (desktop == nullptr) return;
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, &error);
        dropError(error);
        for (gint i = 0; i < count; ++i) {
            ObjectRef application(atspi_accessible_get_child_at_index(desktop, i, &error));
            dropError(error);
            if (application.object == nullptr) continue;
            const auto appPid =
                static_cast<gint>(atspi_accessible_get_process_id(application.object, &error));
            dropError(error);
            if (appPid != pid) continue;
            if (AtspiAccessible* focused = askFocused(application.object)) {
                if (focusedByPid.count(pid) == 0)
                    focusedByPid[pid] = focused;
                else
                    g_object_unref(focused);
            }
            break;
        }
        g_object_unref(desktop);
    }

    // A new reference to the focused object of `pid`, or null. Every call to
    // the bus may dispatch events that replace or drop the map's entry, so
    // nothing holds on to the map's own pointer across one.
    AtspiAccessible* focusedOf(gint pid) const {
        const auto it = focusedByPid.find(pid);
        return it == focusedByPid.end() ? nullptr : static_cast<AtspiAccessible*>(g_object_ref(it->second));
    }

    // The focused field of the browser process `pid`, as far as it reads in time.
    BrowserFieldSnapshot inspect(BrowserFieldSnapshot snapshot) {
        if (!ensureStarted()) return snapshot;
        // Focus events already on the loop were dispatched before this idle request.
        const auto pid = static_cast<gint>(snapshot.window.pid);
        snapshot.pageEvents = eventsOf(pid);
        if (focusedByPid.count(pid) == 0) learnFocus(pid);
        ObjectRef focused(focusedOf(pid));
        if (focused.object == nullptr) return snapshot;
        snapshot.focusedRole = roleOf(focused.object);
        snapshot.focusedField = nameOf(focused.object);
        snapshot.pageAddress = pageAddressOf(focused.object);
        if (snapshot.focusedRole == BrowserFieldRole::text ||
            snapshot.focusedRole == BrowserFieldRole::comboBox) {
            // On a page with a password field, the sign-in's text field is
            // the one before it (not a search or newsletter box).
            // A page that is still loading, or did not answer, may not show
            // its password field yet: its text field is not taken as the
            // sign-in's until it can be told.
            ObjectRef document(documentOf(focused.object));
            bool hasPassword = false;
            bool answered = false;
            ObjectRef field(document.object != nullptr
                                ? signInField(document.object, false, &hasPassword, &answered)
                                : nullptr);
            snapshot.signInField =
                answered && !isBusy(document.object) && (!hasPassword || field.object == focused.object);
        }
        return snapshot;
    }

    // Dispatches the events already received: those the browser sent before
    // it answered the last call.
    void settleEvents() {
        for (int i = 0; i < 200 && g_main_context_iteration(context, FALSE); ++i) {
        }
    }

    // A secret typed key by key into one field: the field, its document and
    // that document's address, and what the field reported since.
    struct KeyWatch {
        gint pid = -1;
        AtspiAccessible* field = nullptr;
        AtspiAccessible* document = nullptr;
        std::optional<std::string> address;
        int length = 0;  // characters before the first key
        int inserted = 0;
        int deleted = 0;
        std::optional<KeyCheck> spoiled;  // an event that ends the typing
        bool pageEvent = false;           // a page event came: is the field's document still its own?
        // The check of key `awaited`, waiting for the field's report.
        int awaited = 0;
        std::function<void(KeyCheck)> answer;
        GSource* deadline = nullptr;
        bool answering = false;
    };

    void endWatch() {
        if (watch.deadline != nullptr) {
            g_source_destroy(watch.deadline);
            g_source_unref(watch.deadline);
        }
        if (watch.field != nullptr) g_object_unref(watch.field);
        if (watch.document != nullptr) g_object_unref(watch.document);
        std::function<void(KeyCheck)> answer = std::move(watch.answer);
        watch = KeyWatch{};
        if (answer) answer(KeyCheck::pageChanged);
    }

    void spoilWatch(KeyCheck why) {
        if (watch.field == nullptr || watch.spoiled) return;
        watch.spoiled = why;
        post([this] { answerWatch(); });
    }

    // Before the first key: the field `look` saw is still focused, in the
    // same document, with nothing changed since.
    void armWatch(const BrowserFieldSnapshot& look, const std::function<void(KeyCheck)>& done) {
        endWatch();
        if (!ensureStarted()) return done(KeyCheck::pageChanged);
        const auto pid = static_cast<gint>(look.window.pid);
        // A page still loading sends events while it is read: it is read
        // again, a few times, until one reading saw none.
        for (int reading = 1;; ++reading) {
            settleEvents();
            const std::uint64_t events = eventsOf(pid);
            ObjectRef focused(focusedOf(pid));
            if (focused.object == nullptr || roleOf(focused.object) != BrowserFieldRole::password)
                return done(KeyCheck::otherField);
            // The look's own field, or, when the look could not name it,
            // nothing changed since the look.
            if (look.focusedField.empty() ? events != look.pageEvents
                                          : nameOf(focused.object) != look.focusedField)
                return done(KeyCheck::otherField);
            ObjectRef document(documentOf(focused.object));
            if (document.object == nullptr || !look.pageAddress ||
                documentAddress(document.object) != look.pageAddress)
                return done(KeyCheck::pageChanged);
            const int length = characterCount(focused.object);
            settleEvents();
            ObjectRef now(focusedOf(pid));
            if (now.object != focused.object) return done(KeyCheck::otherField);
            if (eventsOf(pid) != events) {
                if (reading < kArmReadings) continue;
                return done(KeyCheck::pageChanged);
            }
            if (length < 0) return done(KeyCheck::noAcknowledgement);
            watch.pid = pid;
            watch.field = static_cast<AtspiAccessible*>(g_object_ref(focused.object));
            watch.document = static_cast<AtspiAccessible*>(g_object_ref(document.object));
            watch.address = look.pageAddress;
            watch.length = length;
            return done(KeyCheck::acknowledged);
        }
    }

    void checkKey(const BrowserFieldSnapshot& look, int sent, std::function<void(KeyCheck)> done) {
        if (sent == 0) return armWatch(look, done);
        if (watch.field == nullptr || watch.pid != static_cast<gint>(look.window.pid) || watch.answer)
            return done(KeyCheck::pageChanged);
        watch.awaited = sent;
        watch.answer = std::move(done);
        watch.deadline = g_timeout_source_new(kKeyReportBoundMs);
        g_source_set_callback(
            watch.deadline,
            [](gpointer self) -> gboolean {
                static_cast<Worker*>(self)->answerWatch(true);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(watch.deadline, context);
        answerWatch();
    }

    // Answers the waiting check once the field reported the key (or
    // something ended the typing, or the bound is over): the field is still
    // focused, holds one more character, and its document has its address.
    void answerWatch(bool boundOver = false) {
        // Events dispatched below may ask again: the outer call answers.
        if (!watch.answer || watch.answering) return;
        watch.answering = true;
        const std::optional<KeyCheck> check = keyCheck(boundOver);
        watch.answering = false;
        if (check && watch.answer) giveAnswer(*check);
    }
    // The answer to the waiting check; none while the key is still awaited.
    std::optional<KeyCheck> keyCheck(bool boundOver) {
        std::optional<KeyCheck> check = watch.spoiled;
        if (!check && watch.inserted < watch.awaited && !boundOver) return std::nullopt;
        if (!check && watch.inserted != watch.awaited) check = KeyCheck::noAcknowledgement;
        if (!check) {
            ObjectRef focused(focusedOf(watch.pid));
            if (focused.object != watch.field) check = KeyCheck::otherField;
        }
        if (!check && characterCount(watch.field) != watch.length + watch.inserted - watch.deleted)
            check = KeyCheck::noAcknowledgement;
        if (!check && documentAddress(watch.document) != watch.address) check = KeyCheck::pageChanged;
        if (!check && watch.pageEvent) {
            watch.pageEvent = false;
            if (ObjectRef document(documentOf(watch.field)); document.object != watch.document)
                check = KeyCheck::pageChanged;
        }
        if (!check) {
            settleEvents();
            check = watch.spoiled;
        }
        return check.value_or(KeyCheck::acknowledged);
    }

    void giveAnswer(KeyCheck result) {
        if (watch.deadline != nullptr) {
            g_source_destroy(watch.deadline);
            g_source_unref(watch.deadline);
            watch.deadline = nullptr;
        }
        std::function<void(KeyCheck)> answer = std::move(watch.answer);
        watch.answer = nullptr;
        // A stop is for good: no later key is checked against this field.
        if (result != KeyCheck::acknowledged) endWatch();
        answer(result);
    }

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    // Worker thread only.
    bool started = false;
    AtspiEventListener* listener = nullptr;
    AtspiEventListener* pageListener = nullptr;
    AtspiEventListener* textListener = nullptr;
    std::map<gint, AtspiAccessible*> focusedByPid;
    KeyWatch watch;
    // Written on the worker, read from the GUI thread before every key.
    mutable std::mutex eventsLock;
    std::map<gint, std::uint64_t> eventsByPid;
};

AtspiBrowserReader::Worker& AtspiBrowserReader::sharedWorker() {
    static Worker* const worker = new Worker();
    return *worker;
}

AtspiBrowserReader::~AtspiBrowserReader() = default;

void AtspiBrowserReader::storeEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Listen for focus as soon as the bus is on, so that a field focused
    // before the first look is known then.
    if (enabled) worker_->post([w = worker_] { w->ensureStarted(); });
    emit accessibilityEnabledChanged(enabled);
}

std::optional<BrowserFieldSnapshot> AtspiBrowserReader::frontBrowser() {
    // The window manager's hints are read here, on the X connection of this
    // thread; only the accessibility calls go to the worker. Any browser of
    // the table is accepted, the one that was opened or another.
    const std::optional<ForeignWindow> front =
        frontmost_->available() ? frontmost_->frontmost() : std::nullopt;
    std::optional<std::string> id = front && identify_ ? identify_(front->executable) : std::nullopt;
    if (!id) return std::nullopt;
    BrowserFieldSnapshot snapshot;
    snapshot.browserId = *id;
    snapshot.window = front->target();
    return snapshot;
}

void AtspiBrowserReader::onWorker(std::optional<BrowserFieldSnapshot> snapshot,
                                  std::function<BrowserFieldSnapshot(Worker&, BrowserFieldSnapshot)> look,
                                  std::function<void(std::optional<BrowserFieldSnapshot>)> done) {
    if (!snapshot) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The worker outlives this object: the answer is applied on the GUI
    // thread only while this inspector still exists.
    worker_->post([w = worker_, self = QPointer<AtspiBrowserReader>(this), snapshot = std::move(*snapshot),
                   look = std::move(look), done = std::move(done)]() mutable {
        BrowserFieldSnapshot seen = look(*w, std::move(snapshot));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done = std::move(done), seen = std::move(seen)] {
                if (self) done(seen);
            },
            Qt::QueuedConnection);
    });
}

void AtspiBrowserReader::inspectFrontmost(const std::optional<std::string>& expectedBrowserId,
                                          std::function<void(std::optional<BrowserFieldSnapshot>)> done) {
    (void)expectedBrowserId;
    onWorker(
        frontBrowser(), [](Worker& w, BrowserFieldSnapshot s) { return w.inspect(std::move(s)); },
        std::move(done));
}

void AtspiBrowserReader::focusPageField(const BrowserFieldSnapshot& at, BrowserFieldRole wanted,
                                        std::function<void(std::optional<BrowserFieldSnapshot>)> done) {
    std::optional<BrowserFieldSnapshot> front = frontBrowser();
    // Only the browser window that was looked at.
    if (front && front->window != at.window) front.reset();
    const bool password = wanted == BrowserFieldRole::password;
    onWorker(
        std::move(front),
        [password](Worker& w, BrowserFieldSnapshot s) { return w.focusField(std::move(s), password); },
        std::move(done));
}

void AtspiBrowserReader::inspectAfterChange(const BrowserFieldSnapshot& since,
                                            std::function<void(std::optional<BrowserFieldSnapshot>)> done) {
    std::optional<BrowserFieldSnapshot> front = frontBrowser();
    if (front && front->window != since.window) front.reset();
    onWorker(
        std::move(front),
        [events = since.pageEvents](Worker& w, BrowserFieldSnapshot s) {
            return w.inspectAfterChange(std::move(s), events);
        },
        std::move(done));
}

void AtspiBrowserReader::checkKeyTyped(const BrowserFieldSnapshot& look, int sent,
                                       std::function<void(KeyCheck)> done) {
    // The answer comes back to this thread, while this inspector exists.
    auto reply = [self = QPointer<AtspiBrowserReader>(this), done = std::move(done)](KeyCheck check) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, check] {
                if (self) done(check);
            },
            Qt::QueuedConnection);
    };
    worker_->post([w = worker_, look, sent, reply = std::move(reply)] { w->checkKey(look, sent, reply); });
}

std::uint64_t AtspiBrowserReader::pageEvents(std::int64_t pid) const {
    return worker_->eventsOf(pid);
}

}  // namespace pelisk
