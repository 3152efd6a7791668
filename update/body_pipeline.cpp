/*
 * Hands pieces from the caller's thread to a worker through a short queue guarded by mutex_. Take
 * fills it and Run empties it; one condition variable serves both directions, so each change wakes
 * all waiters. The first failure is kept in end_, and Finish returns it.
 */
#include "update/body_pipeline.h"

#include <utility>

namespace quillet::update {

namespace {
constexpr size_t kMostWaiting = 2;
}  // namespace

BodyPipeline::BodyPipeline(BodyCheck* check, Write write)
    : check_(check), write_(std::move(write)), thread_([this] { Run(); }) {}

BodyPipeline::~BodyPipeline() { Finish(); }

bool BodyPipeline::Take(const uint8_t* bytes, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A failure also ends this wait, or a caller facing a full queue could hang.
  changed_.wait(lock, [this] { return failed_ || pieces_.size() < kMostWaiting; });
  if (failed_) return false;
  pieces_.emplace_back(bytes, bytes + size);
  changed_.notify_all();
  return true;
}

BodyPipeline::End BodyPipeline::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  // After the join no worker is left to touch end_, so it is read without the lock.
  if (thread_.joinable()) thread_.join();
  return end_;
}

void BodyPipeline::Run() {
  for (;;) {
    std::vector<uint8_t> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !pieces_.empty(); });
      // Closing alone does not stop the loop: pieces still queued are handled first.
      if (pieces_.empty() || failed_) return;
      piece = std::move(pieces_.front());
      pieces_.pop_front();
      changed_.notify_all();
    }
    // Checked before it is written: a refused piece never reaches the file.
    End end;
    end.refusal = check_->Take(piece.data(), piece.size());
    end.written = end.refusal != Refusal::kNone || write_(piece.data(), piece.size());
    if (end.refusal != Refusal::kNone || !end.written) {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = end;
      failed_ = true;
      pieces_.clear();
      changed_.notify_all();
    }
  }
}

}  // namespace quillet::update
