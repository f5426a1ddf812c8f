#pragma once

// The secrets the program has learned while it runs, for the whole process: the settings'
// addresses, its environment (key-like variables, the passwords of the proxies and of any other
// address), what is stored on the machine, the credentials of the files it reads. Every text the
// program logs, shows, reports or answers is masked of them, whichever command it came from.
//
// It only grows: a secret once learned stays masked until the process ends, even after the
// variable or the file that held it is gone. Reading is cheap and never waits for a writer: the
// secrets are an immutable `KnownSecrets` replaced whole when something new is learned, its
// matcher built by the learner before any reader sees it, so each set of secrets is made ready to
// be looked for once, whatever the number of texts masked of it. What the user types (the key of a
// request, its base URL) is never learned here: it changes with every key press and belongs to
// that request alone (see secrets/mask.h).
//
// Nothing is shown before the machine has been read: while a reading of what the machine stores
// is in progress (begun at the start, and again when a known file changed), a text to be masked
// waits for it, and work handed over to run after it (a command of the page) waits its turn.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "secrets/known_secrets.h"

namespace qo {

class LearnedSecrets {
 public:
  class Reading;

  LearnedSecrets();
  explicit LearnedSecrets(const KnownSecrets& seed);
  ~LearnedSecrets();
  LearnedSecrets(const LearnedSecrets&) = delete;
  LearnedSecrets& operator=(const LearnedSecrets&) = delete;

  // What is known once every reading of the machine begun so far has ended, its matcher built: a
  // text masked of it is read once, whatever it holds. While a reading is in progress it waits
  // for it, but on the thread doing the reading (see `Reading::run`), which masks with what is
  // known so far rather than wait for itself.
  std::shared_ptr<const KnownSecrets> snapshot() const;

  // Adds every secret of `more`: the learner copies what is known, adds to it and builds its
  // matcher, and only then do readers see it. Nothing new (a file read again) copies nothing.
  void learn(const KnownSecrets& more);
  // Adds the values of credentials read from a file (see `KnownSecrets::add_credential`).
  void learn_credentials(std::span<const std::string> values);

  // The text masked of everything known, then of `redact`'s patterns.
  std::string mask(std::string_view text) const { return snapshot()->mask(text); }

  // Begins a reading of the machine: from now until the reading ends, texts wait for it and work
  // handed to `after_reading` waits its turn. Begun where the need for it is seen (before anything
  // could be shown), ended on whatever thread does the reading.
  Reading begin_reading();
  // Whether a reading is in progress, or work handed over waits to run after one.
  bool reading() const;
  // How many texts wait for a reading now.
  std::size_t texts_waiting() const;
  // Runs `work` now when no reading is in progress and no work handed over earlier waits;
  // otherwise once every reading has ended, after the work handed over before it, on the thread
  // that ended the last reading. Work that throws is ended there; the rest still runs.
  void after_reading(std::function<void()> work);
  // Returns true once no reading is in progress and all work handed over has run, the thread that
  // ran it done with it too, so that work handed over next runs at once (until another reading
  // begins); false when that did not come within `patience`. Not from work handed over.
  bool wait_until_read(std::chrono::milliseconds patience) const;

 private:
  struct Gate;
  void end_reading();

  std::atomic<std::shared_ptr<const KnownSecrets>> current_;
  // Learners take turns, so none loses what another added.
  std::mutex learning_;
  std::unique_ptr<Gate> gate_;
};

// One reading of the machine in progress; it ends when `end` is called or the handle goes, once.
class LearnedSecrets::Reading {
 public:
  Reading() = default;
  Reading(Reading&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  Reading& operator=(Reading&& other) noexcept {
    if (this != &other) {
      end();
      owner_ = std::exchange(other.owner_, nullptr);
    }
    return *this;
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() { end(); }

  // Runs the reading's `work` on this thread: a text masked here meanwhile (a record the reading
  // logs) is masked of what is known so far instead of waiting for the reading it is part of.
  template <class F>
  void run(F&& work) const {
    ThisThreadReads reads(owner_);
    std::forward<F>(work)();
  }
  void end() {
    if (LearnedSecrets* owner = std::exchange(owner_, nullptr)) owner->end_reading();
  }

 private:
  friend class LearnedSecrets;
  explicit Reading(LearnedSecrets* owner) : owner_(owner) {}

  class ThisThreadReads {
   public:
    explicit ThisThreadReads(const LearnedSecrets* secrets);
    ~ThisThreadReads();
    ThisThreadReads(const ThisThreadReads&) = delete;
    ThisThreadReads& operator=(const ThisThreadReads&) = delete;

   private:
    const LearnedSecrets* before_;
  };

  LearnedSecrets* owner_ = nullptr;
};

}  // namespace qo
