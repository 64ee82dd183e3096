#pragma once
// The bridge's approval prompts, one at a time, on the GUI thread. Requests
// wait in order of arrival; each peer (process) may have only a few waiting,
// and the whole queue only so many, so that a flood neither stacks dialogs
// nor holds every connection of the server. A prompt is withdrawn when its
// peer hangs up, and every prompt, shown or waiting, when the vault locks,
// unlocks or is replaced.
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/ApprovalPrompt.hpp"
#include "bridge/PelixIPCSessionPort.hpp"

namespace pelisk {

struct ApprovalOutcome {
    enum class Kind { passed, refused, withdrawn };
    Kind kind = Kind::withdrawn;
    std::string message;  // refused: the failure's message
};

class PelixApprovalQueue final : public QObject {
public:
    static constexpr std::size_t maxPendingPerPeer = 3;
    static constexpr std::size_t maxPending = 16;

    using Ticket = std::uint64_t;
    using Done = std::function<void(const ApprovalOutcome&)>;

    explicit PelixApprovalQueue(std::shared_ptr<PelixIPCSessionPort> session);
    ~PelixApprovalQueue() override;

    // Queues the prompt for peerPID and returns its ticket; shown at once
    // when nothing else is. std::nullopt (done dropped) when the peer or the
    // queue already holds as many as it may. done runs exactly once otherwise.
    std::optional<Ticket> enqueue(std::int32_t peerPID, ApprovalPrompt prompt, Done done);

    // The peer behind ticket has hung up: its prompt closes or leaves the
    // queue (done gets withdrawn). An unknown or finished ticket: nothing.
    void withdraw(Ticket ticket);

    // Waiting, the one shown included.
    std::size_t pendingCount() const;
    bool isShowing() const { return shown_ != nullptr; }

private:
    struct Entry {
        Ticket ticket = 0;
        std::int32_t peerPID = 0;
        ApprovalPrompt prompt;
        std::uint64_t generation = 0;
        Done done;
    };
    struct Shown;

    void showNext();
    void finishShown(const ApprovalOutcome& outcome);
    void sessionChanged();

    std::shared_ptr<PelixIPCSessionPort> session_;
    std::deque<Entry> waiting_;
    std::unique_ptr<Shown> shown_;
    Ticket nextTicket_ = 1;
    bool showing_ = false;  // inside showNext: completions that come at once wait for it
};

}  // namespace pelisk
