// A download's pieces checked and written on a thread of their own, so that
// the transfer's thread reads the next piece while the last one is hashed
// and written. At most two pieces wait; the transfer's thread waits when
// both are taken, so memory stays at two pieces whatever the body's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "update/body_check.h"

namespace quillet::update {

class BodyPipeline {
 public:
  // Writes a checked piece; false when it could not.
  using Write = std::function<bool(const uint8_t* bytes, size_t size)>;

  // `check` and `write` are used on the pipeline's thread until Finish.
  BodyPipeline(BodyCheck* check, Write write);
  // Finishes, if Finish was not called.
  ~BodyPipeline();
  BodyPipeline(const BodyPipeline&) = delete;
  BodyPipeline& operator=(const BodyPipeline&) = delete;

  // Queues a copy of the piece. False once a piece was refused or could not
  // be written: the transfer should stop.
  bool Take(const uint8_t* bytes, size_t size);

  struct End {
    Refusal refusal = Refusal::kNone;  // of the first piece refused
    bool written = true;
  };
  // Waits for the queued pieces and ends the thread.
  End Finish();

 private:
  void Run();

  BodyCheck* check_;
  Write write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> pieces_;
  bool closing_ = false;
  bool failed_ = false;
  End end_;
  std::thread thread_;
};

}  // namespace quillet::update
