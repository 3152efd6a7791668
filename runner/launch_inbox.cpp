/*
 * Queues launches taken from other instances until the application listens, then sends them on
 * kInstanceChannel. Accept encodes a launch once, then delivers it or appends it to waiting_, as
 * listening_ decides. A listen request reaches the handler set by Attach, which empties the queue
 * before it answers. Close ends this for good: nothing here clears closed_ again.
 */
#include "launch_inbox.h"

#include <iostream>
#include <memory>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::GetInstance();
}

// Whether a request is ["listen"]; anything else gets no answer.
bool IsListenRequest(const uint8_t* message, size_t size) {
  if (message == nullptr || size == 0) return false;
  std::unique_ptr<EncodableValue> request;
  try {
    request = Codec().DecodeMessage(message, size);
  } catch (...) {
    // Nothing may unwind into the engine: unreadable, like any other request.
  }
  // After a failed decode, request is still null and ends as a refusal here.
  const auto* list = request ? std::get_if<EncodableList>(request.get()) : nullptr;
  if (list == nullptr || list->size() != 1) return false;
  const auto* command = std::get_if<std::string>(&(*list)[0]);
  return command != nullptr && *command == "listen";
}

}  // namespace

LaunchInbox::~LaunchInbox() { DropWaiting("the application ended before it listened"); }

void LaunchInbox::Attach(flutter::BinaryMessenger* messenger) {
  messenger_ = messenger;
  listening_ = false;
  if (messenger_ == nullptr) return;
  // The handler captures this inbox, so Close must remove it while both the messenger and the
  // inbox exist.
  messenger_->SetMessageHandler(
      kInstanceChannel, [this](const uint8_t* message, size_t size, flutter::BinaryReply reply) {
        if (!IsListenRequest(message, size)) {
          // An empty reply still completes the sender's wait.
          if (reply) reply(nullptr, 0);
          return;
        }
        Listen();
        // The answer is a list holding one null, sent after the waiting launches.
        const std::vector<uint8_t> done =
            *Codec().EncodeMessage(EncodableValue(EncodableList{EncodableValue()}));
        if (reply) reply(done.data(), done.size());
      });
}

void LaunchInbox::Close() {
  if (messenger_ != nullptr) messenger_->SetMessageHandler(kInstanceChannel, nullptr);
  messenger_ = nullptr;
  listening_ = false;
  closed_ = true;
  DropWaiting("the application ended before it listened");
}

bool LaunchInbox::Accept(const std::vector<std::string>& arguments) {
  // The refusal lets the sender try again instead of losing its launch.
  if (closed_) return false;
  std::vector<uint8_t> message = *Codec().EncodeMessage(EncodableValue(
      EncodableList{EncodableValue("launched"),
                    EncodableValue(EncodableList(arguments.begin(), arguments.end()))}));
  if (listening_) {
    Deliver(message);
    return true;
  }
  waiting_bytes_ += message.size();
  waiting_.push_back(std::move(message));
  // Both limits count encoded messages, and the oldest go first: one launch over the count limit
  // drops just the front one.
  while (waiting_.size() > kMaxWaitingLaunches || waiting_bytes_ > kMaxWaitingLaunchBytes) {
    waiting_bytes_ -= waiting_.front().size();
    waiting_.pop_front();
    std::cerr << "Dropped a launch handed over by another instance: more than "
              << kMaxWaitingLaunches << " launches or " << kMaxWaitingLaunchBytes
              << " bytes waited for the application." << std::endl;
  }
  return true;
}

void LaunchInbox::Listen() {
  // What waited goes first, so the application sees launches in the order
  // they were taken; the window thread delivers both, so none overtakes.
  while (!waiting_.empty()) {
    Deliver(waiting_.front());
    // Subtracted before the pop, while the front's size can still be read.
    waiting_bytes_ -= waiting_.front().size();
    waiting_.pop_front();
  }
  listening_ = true;
}

// Needs a messenger: Attach and Close clear listening_ whenever they change it, so Accept queues
// until the next listen request.
void LaunchInbox::Deliver(const std::vector<uint8_t>& message) const {
  messenger_->Send(kInstanceChannel, message.data(), message.size());
}

// Writes one line per lost launch; after Close the destructor finds the queue empty and reports
// nothing twice.
void LaunchInbox::DropWaiting(const char* reason) {
  for (; !waiting_.empty(); waiting_.pop_front()) {
    std::cerr << "Dropped a launch handed over by another instance: " << reason << "." << std::endl;
  }
  waiting_bytes_ = 0;
}
