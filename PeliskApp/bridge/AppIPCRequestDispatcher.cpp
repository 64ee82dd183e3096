/*
 * Answers bridge requests: a ping at once, a fetch only after the vault is unlocked, something
 * matches and the user approves. handle() gathers the request's state in a Context and picks the
 * fetch, which runs through ensureUnlockedWithTouchID(), a lookup and approve() before it reads
 * secrets and calls done. The steps are chained callbacks, so the lambdas copy what they use.
 * serverHandler() queues both requests and hang-ups to the dispatcher's thread, which is why the
 * session, the queue and PendingRequest are used here without locks.
 */
#include "bridge/AppIPCRequestDispatcher.hpp"

#include <QCoreApplication>
#include <QObject>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/PeliskError.hpp"
#include "bridge/PelixIPCError.hpp"
#include "crypto/TOTPGenerator.hpp"
#include "store/PXVaultError.hpp"
#include "store/SecretWipe.hpp"
#include "text/Unicode.hpp"

namespace pelisk::AppIPCRequestDispatcher {
namespace {

using Done = std::function<void(PelixIPCResponse)>;
using Session = std::shared_ptr<PelixIPCSessionPort>;

const char* const lockedText = "Kho Pelisk đang khóa.";
const char* const envLockedText = "Kho Pelisk đang khóa hoặc từ chối xác thực vân tay.";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

const char* const secretQuestion = "Cho phép tiến trình bên dưới đọc bí mật của mục này?";
const char* const sshQuestion = "Cho phép tiến trình bên dưới mở phiên SSH tới máy chủ này?";
const char* const envQuestion = "Cho phép tiến trình bên dưới nạp biến .env của dự án này vào RAM?";

// Everything a request needs on its way to one answer.
struct Context {
    // The Context is copied into the callbacks, which keeps the session and the pending record
    // alive with them. The queue is a bare pointer and must outlive them.
    Session session;
    PelixApprovalQueue* approvals;
    std::shared_ptr<PendingRequest> pending;
    std::int32_t pid;
    std::string requester;
};

// The title or slug goes through displayableText() with the title limit before it is shown, since
// it is free text. The prompt's fields are filled by position.
ApprovalPrompt promptFor(const Context& c, const char* question, const std::string& what) {
    return {question, ApprovalPromptText::displayableText(what, ApprovalPromptText::itemTitleLimit),
            c.requester};
}

// First by project slug, then by exact title, then by title or subtitle
// containing the query; list order decides within each step.
std::optional<VaultItemSummary> findBestMatch(const std::string& query,
                                              const std::vector<VaultItemSummary>& items) {
    // Only the query is trimmed; slugs and titles are just lowercased, so " GitHub " finds the
    // title "github".
    const std::string q = text::lowercase(text::trimWhitespaceAndNewlines(query));
    // Each step goes through the whole list before the next begins. For "api", an item with the
    // slug "api" wins over an earlier one titled "API", and that one over a still earlier "My api
    // notes".
    for (const auto& item : items) {
        if (item.projectSlug && text::lowercase(*item.projectSlug) == q) return item;
    }
    for (const auto& item : items) {
        if (text::lowercase(item.title) == q) return item;
    }
    // An empty text is found in every string, so without this a blank query would pick the first
    // item in the list.
    if (q.empty()) return std::nullopt;
    for (const auto& item : items) {
        if (text::lowercase(item.title).find(q) != std::string::npos ||
            text::lowercase(item.subtitle).find(q) != std::string::npos) {
            return item;
        }
    }
    return std::nullopt;
}

// Unlocked already, or unlocked now by fingerprint; a password is never asked for.
void ensureUnlockedWithTouchID(const Session& session, std::function<void(bool)> then) {
    // The answer may come before this function returns, so callers must not count on a later turn
    // of the event loop.
    if (session->isUnlocked()) return then(true);
    if (!session->hasTouchIDEnrolled()) return then(false);
    // The state is read again in the callback because the vault may have been locked between the
    // successful finger and this point.
    session->unlockWithTouchID(
        [session, then = std::move(then)](bool unlocked) { then(unlocked && session->isUnlocked()); });
}

// What comes of asking for approval: passed (and the session is still the one
// the prompt was shown for), refused with the failure's message, or passed
// after the session ended (locked, or another vault opened) meanwhile.
struct Approval {
    std::function<void()> passed;
    std::function<void(const std::string&)> refused;
    std::function<void()> sessionEnded;
};

// Waits its turn in the queue; a peer with too many waiting is refused, and
// one that has hung up is never asked.
void approve(const Context& c, ApprovalPrompt prompt, Approval outcome) {
    // The ended outcome is used so that done still runs and the request gets its one answer,
    // although no prompt is shown.
    if (c.pending->peerGone()) return outcome.sessionEnded();
    // Read before the prompt waits and compared after it passes. If 7 was read here and 8 is found
    // then, the approval was given for a session that is no longer the current one, and nothing is
    // read.
    const std::uint64_t generation = c.session->sessionGeneration();
    // Both the queue's callback and the refusal below need the outcome; moving it into the
    // callback alone would leave nothing to call when there is no ticket.
    auto shared = std::make_shared<Approval>(std::move(outcome));
    const auto ticket = c.approvals->enqueue(
        c.pid, std::move(prompt), [session = c.session, generation, shared](const ApprovalOutcome& result) {
            switch (result.kind) {
                case ApprovalOutcome::Kind::refused:
                    return shared->refused(result.message);
                case ApprovalOutcome::Kind::withdrawn:
                    return shared->sessionEnded();
                case ApprovalOutcome::Kind::passed:
                    if (session->sessionGeneration() != generation) return shared->sessionEnded();
                    return shared->passed();
            }
        });
    if (!ticket) return shared->refused(PelixIPCError::tooManyPending().errorDescription());
    // From now on peerHungUp() can withdraw the prompt. It runs on this same thread, so it cannot
    // slip in between the enqueue and this line.
    c.pending->setTicket(ticket);
}

// The store's own answer for a session that is gone.
PelixIPCResponse sessionEndedRefusal() {
    return PelixIPCResponse::refusal(PXVaultError::vaultLocked().errorDescription());
}

// One item's secret for use, or the store's message on failure.
void readSecret(PelixIPCSessionPort& session, const Uuid& id,
                std::function<void(const VaultItemSecret* secret, const std::string& failure)> use) {
    // front() relies on the port giving one read for each id, even for a failure. A null secret is
    // what marks the failure; the text then says why.
    session.readSecrets({id},
                        [use = std::move(use)](const std::vector<PelixIPCSessionPort::SecretRead>& reads) {
                            use(reads.front().secret, reads.front().failure);
                        });
}

std::optional<std::string> currentTOTPCode(const PelixIPCSessionPort& session,
                                           const VaultItemSecret& secret) {
    if (!secret.totpSecret) return std::nullopt;
    // A stored secret that the generator cannot use makes it throw. The code is then left out of
    // the reply, and the username and password still go out.
    try {
        return TOTPGenerator::generate(*secret.totpSecret, session.now()).code;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void fetchSecret(const PelixIPCAction& action, const Context& c, Done done) {
    const Session& session = c.session;
    // The capture copies action and c as whole objects although they are reference parameters, so
    // the callback can run after the request itself is gone.
    ensureUnlockedWithTouchID(session, [=](bool unlocked) {
        if (!unlocked) return done(PelixIPCResponse::refusal(lockedText));
        // The list is a temporary, so the match is returned as a copy that remains valid through
        // the prompt and the read.
        const auto item = findBestMatch(action.query(), session->activeNonTrashedSummaries());
        if (!item)
            return done(PelixIPCResponse::refusal("Không tìm thấy mục " + quoted(action.query()) + "."));
        // The prompt names the item that was found, not the query, which may be only a part of a
        // title. The item is settled before the question, so the one read afterwards is the one
        // the user saw.
        approve(c, promptFor(c, secretQuestion, item->title),
                Approval{[=] {
                             readSecret(*session, item->id,
                                        [=](const VaultItemSecret* secret, const std::string& failure) {
                                            // The secret is used only inside this callback; what
                                            // the reply needs is copied into it.
                                            if (secret == nullptr)
                                                return done(PelixIPCResponse::refusal(failure));
                                            PelixIPCResponse reply;
                                            reply.ok = true;
                                            reply.title = item->title;
                                            reply.username = secret->primaryUsernameForAutoType();
                                            reply.secretValue = secret->password;
                                            // The code is computed after approval, so the time
                                            // spent waiting at the prompt does not age it.
                                            if (action.includeTOTP())
                                                reply.totpCode = currentTOTPCode(*session, *secret);
                                            done(std::move(reply));
                                        });
                         },
                         [=](const std::string& message) { done(PelixIPCResponse::refusal(message)); },
                         [=] { done(sessionEndedRefusal()); }});
    });
}

void fetchSSH(const PelixIPCAction& action, const Context& c, Done done) {
    const Session& session = c.session;
    ensureUnlockedWithTouchID(session, [=](bool unlocked) {
        if (!unlocked) return done(PelixIPCResponse::refusal(lockedText));
        std::vector<VaultItemSummary> servers;
        for (auto& summary : session->activeNonTrashedSummaries()) {
            // Servers are picked out before matching, so that other items cannot hide one: for
            // "prod", a server titled "prod-db" is found even if a login is titled exactly "prod".
            if (summary.category == VaultItemCategory::serverSSH) servers.push_back(std::move(summary));
        }
        const auto item = findBestMatch(action.query(), servers);
        if (!item) {
            return done(
                PelixIPCResponse::refusal("Không tìm thấy máy chủ SSH " + quoted(action.query()) + "."));
        }
        approve(c, promptFor(c, sshQuestion, item->title),
                Approval{[=] {
                             readSecret(*session, item->id,
                                        [=](const VaultItemSecret* secret, const std::string& failure) {
                                            if (secret == nullptr)
                                                return done(PelixIPCResponse::refusal(failure));
                                            const auto* ssh = secret->details.as<ServerSSHDetails>();
                                            // The category checked earlier belongs to the summary,
                                            // while these details come from the decrypted secret,
                                            // so their type is tested separately before use.
                                            if (ssh == nullptr)
                                                return done(PelixIPCResponse::refusal(
                                                    "Mục không phải cấu hình SSH."));
                                            PelixIPCResponse reply;
                                            reply.ok = true;
                                            reply.title = item->title;
                                            reply.secretValue = secret->password;
                                            reply.sshHost = ssh->host;
                                            reply.sshPort = ssh->port;
                                            reply.sshUser = ssh->username;
                                            reply.sshJumpHost = ssh->jumpHost;
                                            reply.sshPrivateKeyPEM = ssh->privateKeyPEM;
                                            done(std::move(reply));
                                        });
                         },
                         [=](const std::string& message) { done(PelixIPCResponse::refusal(message)); },
                         [=] { done(sessionEndedRefusal()); }});
    });
}

// The project's API items by slug or title, any letter case, nothing trimmed.
std::vector<Uuid> projectItems(const std::string& slug, const std::vector<VaultItemSummary>& items) {
    const std::string wanted = text::lowercase(slug);
    std::vector<Uuid> ids;
    for (const auto& item : items) {
        if (item.category != VaultItemCategory::apiEnv) continue;
        if ((item.projectSlug && text::lowercase(*item.projectSlug) == wanted) ||
            text::lowercase(item.title) == wanted) {
            // All matches are collected, unlike in findBestMatch(), and their list order is kept
            // because it decides in mergeVariables() whose value stays.
            ids.push_back(item.id);
        }
    }
    return ids;
}

// Later pairs replace earlier ones of the same name, within one item and
// across items, so the last item in list order wins. Items that cannot be
// decrypted, are not API items or are of another environment are skipped.
void mergeVariables(PelixIPCSessionPort& session, const std::vector<Uuid>& ids,
                    const std::optional<std::string>& environment,
                    std::function<void(std::map<std::string, std::string>)> merged) {
    // A missing environment and an empty one both mean no filter. Otherwise letter case is
    // ignored, so "Prod" takes items marked "prod".
    const bool filtered = environment && !environment->empty();
    const std::string wanted = filtered ? text::lowercase(*environment) : std::string();
    session.readSecrets(ids, [filtered, wanted, merged = std::move(merged)](
                                 const std::vector<PelixIPCSessionPort::SecretRead>& reads) {
        std::map<std::string, std::string> variables;
        for (const auto& read : reads) {
            if (read.secret == nullptr) continue;
            const auto* api = read.secret->details.as<ApiEnvDetails>();
            if (api == nullptr || (filtered && text::lowercase(api->environment) != wanted)) continue;
            for (const auto& pair : api->envVars) {
                if (pair.key.empty()) continue;
                // A new name gets an empty slot here. For a repeated one the old value is wiped
                // first, since the assignment might move to a new buffer and free the old one with
                // its text: API_KEY=1 followed by API_KEY=2 leaves only 2.
                auto& slot = variables[pair.key];
                secureWipe(slot);
                slot = pair.value;
            }
        }
        // Called even when nothing was merged, so the request is answered with an empty set
        // instead of being left open.
        merged(std::move(variables));
    });
}

void fetchEnv(const PelixIPCAction& action, const Context& c, Done done) {
    const Session& session = c.session;
    ensureUnlockedWithTouchID(session, [=](bool unlocked) {
        if (!unlocked) return done(PelixIPCResponse::refusal(envLockedText));
        const std::string& slug = action.projectSlug();
        // The ids are fixed before the question is asked, so an item added while the prompt waits
        // is not included.
        const std::vector<Uuid> ids = projectItems(slug, session->activeNonTrashedSummaries());
        if (ids.empty()) {
            return done(PelixIPCResponse::refusal("Không tìm thấy mục API/.env nào có projectSlug hoặc tên " +
                                                  quoted(slug) + "."));
        }
        // Shared by two of the outcomes below, which differ only in the variables they pass.
        const auto reply = [=](std::map<std::string, std::string> variables) {
            PelixIPCResponse r;
            r.ok = true;
            r.title = slug;
            r.envVars = std::move(variables);
            done(std::move(r));
        };
        // Several items may match, so the prompt names the project as the request spelled it
        // instead of a single title.
        approve(c, promptFor(c, envQuestion, slug),
                Approval{[=] { mergeVariables(*session, ids, action.environment(), reply); },
                         [=](const std::string& message) {
                             done(PelixIPCResponse::refusal("Người dùng đã từ chối cấp biến môi trường: " +
                                                            message));
                         },
                         // Every item is skipped, as when none can be decrypted.
                         [=] { reply({}); }});
    });
}

}  // namespace

// Released on the GUI thread, so neither the session nor anything it holds is
// ever destroyed on a connection thread.
class Dispatcher final : public QObject {
public:
    // session is declared before approvals and so is set first; the queue is then built from the
    // member, as the argument has been moved from.
    explicit Dispatcher(Session s) : session(std::move(s)), approvals(session) {}
    const Session session;
    PelixApprovalQueue approvals;
};

std::shared_ptr<Dispatcher> makeDispatcher(Session session) {
    // The last reference may be dropped on any thread. deleteLater() only posts the deletion, and
    // the event loop of the thread the object belongs to carries it out.
    return std::shared_ptr<Dispatcher>(new Dispatcher(std::move(session)),
                                       [](Dispatcher* d) { d->deleteLater(); });
}

void PendingRequest::peerHungUp(PelixApprovalQueue& approvals) {
    // Set even when there is no ticket yet, for instance during the fingerprint step, so that
    // approve() later skips the prompt. The ticket is cleared before withdraw() is called, so a
    // repeated hang-up withdraws nothing twice.
    peerGone_ = true;
    if (ticket_) approvals.withdraw(*std::exchange(ticket_, std::nullopt));
}

void handle(const PelixIPCRequest& request, const KernelVerifiedPeer& verifiedPeer, Session session,
            PelixApprovalQueue& approvals, Done done, std::shared_ptr<PendingRequest> pending) {
    const PelixIPCAction& action = request.action;
    // The process id and the label in the prompt come from the verified peer, not from the
    // request, so a caller cannot choose the name the user sees.
    const Context c{session, &approvals, std::move(pending), verifiedPeer.pid,
                    ApprovalPromptText::requesterLabel(verifiedPeer)};
    switch (action.kind()) {
        case PelixIPCAction::Case::ping: {
            PelixIPCResponse reply;
            reply.ok = true;
            // Answered without unlocking or approval, and with the file name only, not its folder.
            // With no vault path the title is empty.
            reply.title = session->currentVaultURL().filename().string();
            return done(std::move(reply));
        }
        case PelixIPCAction::Case::fetchSecret:
            return fetchSecret(action, c, std::move(done));
        case PelixIPCAction::Case::fetchSSH:
            return fetchSSH(action, c, std::move(done));
        case PelixIPCAction::Case::fetchEnv:
            return fetchEnv(action, c, std::move(done));
    }
}

PelixIPCServer::Handler serverHandler(std::shared_ptr<Dispatcher> dispatcher) {
    return [dispatcher](const PelixIPCRequest& request, const KernelVerifiedPeer& peer, PelixIPCReply reply) {
        // The handler's own shared pointer keeps the dispatcher alive. The queued calls carry just
        // the bare pointer, so they do not prolong its life.
        Dispatcher* target = dispatcher.get();
        auto pending = std::make_shared<PendingRequest>();
        // Runs only while the dispatcher lives; dropped with the reply otherwise.
        QMetaObject::invokeMethod(
            target,
            [target, request, peer, reply, pending] {
                // The request and the peer were captured as copies, because the connection's
                // thread does not wait for this call.
                handle(
                    request, peer, target->session, target->approvals,
                    [reply](PelixIPCResponse r) { reply.send(std::move(r)); }, pending);
            },
            Qt::QueuedConnection);
        // From the connection's thread; queued after the request itself.
        reply.onPeerGone([target, pending] {
            // Qt delivers queued calls from one thread to one object in the order they were
            // posted. handle() has therefore already started the request when the hang-up arrives,
            // and pending holds either a ticket to withdraw or the flag that stops a later prompt.
            QMetaObject::invokeMethod(
                target, [target, pending] { pending->peerHungUp(target->approvals); }, Qt::QueuedConnection);
        });
    };
}

}  // namespace pelisk::AppIPCRequestDispatcher
