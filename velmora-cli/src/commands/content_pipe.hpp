#pragma once
// Pulled content on its way to its target: gathered into blocks that one
// thread hashes and another writes while the next bytes arrive, so that
// receiving, hashing and writing overlap. A fixed ring of blocks bounds what
// is in flight: memory stays small whatever the content's size.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "commands/pull_file.hpp"
#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/helper_pool.hpp"
#include "velmora/signing/digest.hpp"

namespace velmora::cli {

class ContentPipe {
 public:
  /// Starts a pipe into `target`, hashing what passes when `hash` is given,
  /// its hasher and writer on threads started by `start_thread`
  /// (std::thread where empty). Fails with "cannot start a thread: " and
  /// the system's text when the system refuses one; a thread already
  /// started is stopped first. Throws std::bad_alloc as `start_thread` does.
  static std::expected<std::unique_ptr<ContentPipe>, CliError> start(
      PullTarget& target, std::optional<signing::DigestStream> hash,
      const platform::HelperPool::StartThread& start_thread = {});
  ContentPipe(const ContentPipe&) = delete;
  ContentPipe& operator=(const ContentPipe&) = delete;
  /// Waits for the hasher and the writer.
  ~ContentPipe();

  /// Passes `bytes` on; fails with the first write error of the target.
  /// An exception of the hasher or the writer (out of memory) is thrown
  /// again here, on the calling thread.
  std::expected<void, CliError> take(std::string_view bytes);
  /// Passes on what is left and waits until all of it is hashed and
  /// written; fails with the first write error, or throws as `take`.
  std::expected<void, CliError> close();
  /// After `close`: whether everything that passed hashes to the digest;
  /// false without one. Fails with the crypto library's text when the
  /// library failed on the content.
  std::expected<bool, CliError> matches();

 private:
  static constexpr std::size_t kSlots = 4;

  ContentPipe(PullTarget& target, std::optional<signing::DigestStream> hash);

  // Hands the block being filled to the hasher and the writer and readies
  // the next slot; false when a write failed.
  bool hand_over();
  // The loop of a consumer: processes blocks until the pipe is closed.
  void consume(std::uint64_t& done, bool hashing);
  void stop();
  // The first failure, as the caller gets it: the consumer's exception
  // thrown again, else the write error.
  std::expected<void, CliError> failure();

  PullTarget& target_;
  std::optional<signing::DigestStream> hash_;
  std::array<std::string, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t produced_ = 0;  // blocks handed over
  std::uint64_t hashed_ = 0;    // blocks the hasher is done with
  std::uint64_t written_ = 0;   // blocks the writer is done with
  bool closing_ = false;
  bool broken_ = false;  // a hand-over failed: nothing more is taken (main thread only)
  std::optional<CliError> failed_;
  std::exception_ptr thrown_;  // a consumer's exception; failed_ is set with it
  std::thread hasher_;
  std::thread writer_;
};

}  // namespace velmora::cli
