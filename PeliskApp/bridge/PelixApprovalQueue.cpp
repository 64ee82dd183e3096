#include "bridge/PelixApprovalQueue.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace pelisk {

// The prompt on screen; destroying token withdraws it.
struct PelixApprovalQueue::Shown {
    Entry entry;
    std::unique_ptr<QObject> token = std::make_unique<QObject>();
};

PelixApprovalQueue::PelixApprovalQueue(std::shared_ptr<PelixIPCSessionPort> session)
    : session_(std::move(session)) {
    session_->watchSession(this, [this] { sessionChanged(); });
}

PelixApprovalQueue::~PelixApprovalQueue() {
    // Prompts close with the queue; their requests end unanswered here.
    shown_.reset();
    waiting_.clear();
}

std::size_t PelixApprovalQueue::pendingCount() const {
    return waiting_.size() + (shown_ ? 1 : 0);
}

std::optional<PelixApprovalQueue::Ticket> PelixApprovalQueue::enqueue(std::int32_t peerPID,
                                                                      ApprovalPrompt prompt, Done done) {
    if (pendingCount() >= maxPending) return std::nullopt;
    std::size_t ofPeer = shown_ && shown_->entry.peerPID == peerPID ? 1 : 0;
    ofPeer += static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(),
                                                     [&](const Entry& e) { return e.peerPID == peerPID; }));
    if (ofPeer >= maxPendingPerPeer) return std::nullopt;
    const Ticket ticket = nextTicket_++;
    waiting_.push_back({ticket, peerPID, std::move(prompt), session_->sessionGeneration(), std::move(done)});
    showNext();
    return ticket;
}

void PelixApprovalQueue::showNext() {
    if (shown_ || showing_ || waiting_.empty()) return;
    showing_ = true;
    shown_ = std::make_unique<Shown>();
    shown_->entry = std::move(waiting_.front());
    waiting_.pop_front();
    Shown* const asked = shown_.get();
    std::optional<ApprovalOutcome> atOnce;
    session_->requestApproval(asked->entry.prompt, asked->token.get(),
                              [this, asked, &atOnce, alive = QPointer<QObject>(asked->token.get())](
                                  std::optional<std::string> failure) {
                                  if (!alive || shown_.get() != asked) return;
                                  ApprovalOutcome outcome;
                                  outcome.kind = failure ? ApprovalOutcome::Kind::refused
                                                         : ApprovalOutcome::Kind::passed;
                                  if (failure) outcome.message = std::move(*failure);
                                  if (showing_) {
                                      atOnce = std::move(outcome);  // still inside requestApproval
                                  } else {
                                      finishShown(outcome);
                                  }
                              });
    showing_ = false;
    if (atOnce) finishShown(*atOnce);
}

void PelixApprovalQueue::finishShown(const ApprovalOutcome& outcome) {
    std::unique_ptr<Shown> done = std::move(shown_);
    if (done) done->entry.done(outcome);
    done.reset();  // withdraws nothing: the prompt has answered already
    showNext();
}

void PelixApprovalQueue::withdraw(Ticket ticket) {
    if (shown_ && shown_->entry.ticket == ticket) {
        std::unique_ptr<Shown> gone = std::move(shown_);
        gone->token.reset();  // the prompt closes
        gone->entry.done({ApprovalOutcome::Kind::withdrawn, {}});
        showNext();
        return;
    }
    const auto at =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) { return e.ticket == ticket; });
    if (at == waiting_.end()) return;
    Entry entry = std::move(*at);
    waiting_.erase(at);
    entry.done({ApprovalOutcome::Kind::withdrawn, {}});
}

void PelixApprovalQueue::sessionChanged() {
    const std::uint64_t now = session_->sessionGeneration();
    std::vector<Entry> ended;
    if (shown_ && shown_->entry.generation != now) {
        std::unique_ptr<Shown> gone = std::move(shown_);
        gone->token.reset();
        ended.push_back(std::move(gone->entry));
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->generation != now) {
            ended.push_back(std::move(*it));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& entry : ended) entry.done({ApprovalOutcome::Kind::withdrawn, {}});
    showNext();
}

}  // namespace pelisk
