/*
 * Holds launches taken from other instances until the application listens, then turns each into a
 * "launched" message on the channel. Accept either queues a launch or, once a listen request has
 * come in, sends it straight out; that request also empties the queue. The queue and its byte
 * count change together, and the listening state decides both the route and the message's form.
 * Attach must come before a listen request can arrive, and Close ends the intake for good.
 */
#include "runner/instance/launch_inbox.h"

#include <iostream>
#include <memory>

#include "client/encodable_value.h"
#include "client/standard_message_codec.h"
#include "system/log_file.h"

namespace quillet {

namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

std::vector<uint8_t> LaunchedMessage(const HandedLaunch& launch, bool with_folder) {
  EncodableList message{
      EncodableValue("launched"),
      EncodableValue(EncodableList(launch.arguments.begin(), launch.arguments.end()))};
  if (with_folder) message.emplace_back(launch.working_directory);
  return *flutter::StandardMessageCodec::GetInstance().EncodeMessage(EncodableValue(message));
}

}  // namespace

void ReportDroppedLaunch(const std::string& reason) {
  const std::string line = "Dropped a launch handed over by another instance: " + reason + ".";
  HostLog(LogLevel::kWarning, "instance", line);
  std::cerr << line << std::endl;
}

LaunchInbox::~LaunchInbox() { DropWaiting("the application ended before it listened"); }

// ["listen"] and ["listen", "withWorkingDirectory"] are answered [null];
// anything else gets no answer.
void LaunchInbox::ServeListen(LaunchInbox* inbox, const EncodableValue& request,
                              const OnceReply& reply) {
  const auto* list = std::get_if<EncodableList>(&request);
  if (list == nullptr || list->empty() || list->size() > 2) return reply.NoAnswer();
  const auto* command = std::get_if<std::string>(&(*list)[0]);
  if (command == nullptr || *command != "listen") return reply.NoAnswer();
  // The option is checked before Listen runs, so a malformed request changes no state and the
  // queue goes on waiting.
  Listening how = Listening::kArguments;
  if (list->size() == 2) {
    const auto* option = std::get_if<std::string>(&(*list)[1]);
    if (option == nullptr || *option != kWithWorkingDirectory) return reply.NoAnswer();
    how = Listening::kWithWorkingDirectory;
  }
  inbox->Listen(how);
  reply(EncodableValue(EncodableList{EncodableValue()}));
}

const Channel<LaunchInbox> LaunchInbox::kChannels[] = {
    {kLaunchChannel, ServeListen},
};

ChannelTable<LaunchInbox> LaunchInbox::Channels() { return kChannels; }

void LaunchInbox::Attach(flutter::BinaryMessenger* messenger) {
  messenger_ = messenger;
  // A newly attached messenger has to send its own listen request; until then launches queue
  // again.
  listening_ = Listening::kNotYet;
  if (messenger_ == nullptr) return;
  InstallChannels(messenger_, &flutter::StandardMessageCodec::GetInstance(), *this, Channels(),
                  nullptr);
}

void LaunchInbox::Close() {
  if (messenger_ != nullptr) {
    RemoveChannels(messenger_, Channels());
  }
  messenger_ = nullptr;
  listening_ = Listening::kNotYet;
  closed_ = true;
  DropWaiting("the application ended before it listened");
}

bool LaunchInbox::Accept(const HandedLaunch& launch) {
  if (closed_) return false;
  if (listening_ != Listening::kNotYet) {
    Deliver(launch);
    return true;
  }
  // Measured with the folder because the form the application will ask for is not known yet. The
  // size is stored beside the launch so that removal subtracts exactly what was added.
  const size_t size = LaunchedMessage(launch, true).size();
  waiting_bytes_ += size;
  waiting_.emplace_back(launch, size);
  // A 33rd waiting launch pushes out the first. One whose own message exceeds the byte bound
  // pushes out everything, itself included; the count is then 0, which ends the loop before
  // front() meets an empty queue.
  while (waiting_.size() > kMaxWaitingLaunches || waiting_bytes_ > kMaxWaitingLaunchBytes) {
    waiting_bytes_ -= waiting_.front().second;
    waiting_.pop_front();
    ReportDroppedLaunch("more than " + std::to_string(kMaxWaitingLaunches) + " launches or " +
                        std::to_string(kMaxWaitingLaunchBytes) +
                        " bytes waited for the application");
  }
  return true;
}

void LaunchInbox::Listen(Listening how) {
  // Set before the loop, since Deliver reads it to choose the message's form.
  listening_ = how;
  // What waited goes first, so the application sees launches in the order
  // they were taken; the window thread delivers both, so none overtakes.
  while (!waiting_.empty()) {
    Deliver(waiting_.front().first);
    waiting_bytes_ -= waiting_.front().second;
    waiting_.pop_front();
  }
}

// Needs a messenger: listening_ leaves kNotYet only through the handler Attach installs, and
// Attach and Close both reset it.
void LaunchInbox::Deliver(const HandedLaunch& launch) const {
  const std::vector<uint8_t> message =
      LaunchedMessage(launch, listening_ == Listening::kWithWorkingDirectory);
  messenger_->Send(kLaunchChannel, message.data(), message.size());
}

// Leaves the queue empty, so the destructor after a Close reports nothing twice.
void LaunchInbox::DropWaiting(const char* reason) {
  for (; !waiting_.empty(); waiting_.pop_front()) {
    ReportDroppedLaunch(reason);
  }
  waiting_bytes_ = 0;
}

}  // namespace quillet
