#include "app/exports.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "context/diagnostics.hpp"
#include "context/progress.hpp"
#include "db/connection.hpp"
#include "export/plan_pass.hpp"

namespace vetrix::app {

namespace {

// One output of the run: the connection it reads through, the channel its
// lines wait on until its turn, the count of its records on the status
// line, and whether it has finished.
struct Lane {
  explicit Lane(const Output& d) : descriptor(d), counter(d.name) {}
  const Output& descriptor;  // its writer, name, closing line and not-completed text
  progress::Counter counter;  // under the output's name
  std::chrono::steady_clock::time_point began;  // when its work began
  db::Connection own;
  std::unique_ptr<diag::Channel> channel;
  std::unique_ptr<RunContext> ctx;
  bool done = false;
  bool finished = false;  // guarded by Turns
};

// The finishing of the lanes, which the calling thread waits for in turn.
class Turns {
 public:
  void finish(Lane& lane, bool done) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lane.done = done;
      lane.finished = true;
    }
    changed_.notify_all();
  }
  void wait(const Lane& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return lane.finished; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A plan writer whose every step says its lines on its own channel: the
// writers of one pass share its thread.
class OnItsChannel : public exporter::plan::PlanSink {
 public:
  OnItsChannel(exporter::plan::PlanSink& sink, diag::Channel& channel) : sink_(sink), channel_(channel) {}
  const char* name() const override { return sink_.name(); }
  bool open() override {
    const diag::Scope scope(channel_);
    return sink_.open();
  }
  bool begin(const exporter::plan::Stops& stops) override {
    const diag::Scope scope(channel_);
    return sink_.begin(stops);
  }
  bool trip(const exporter::plan::Trip& trip, const std::vector<exporter::plan::StopTime>& stops,
            const exporter::plan::TripPlan& planned) override {
    const diag::Scope scope(channel_);
    return sink_.trip(trip, stops, planned);
  }
  bool finish() override {
    const diag::Scope scope(channel_);
    return sink_.finish();
  }

 private:
  exporter::plan::PlanSink& sink_;
  diag::Channel& channel_;
};

// The threads of the exports, joined when dropped; with `threads` false
// every job runs at once on the calling thread.
class Threads {
 public:
  explicit Threads(bool threads) : threads_on_(threads) {}
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // Runs `job` in a thread of its own, or here when none is to be had.
  template <typename Job>
  void start(Job job) {
    if (!threads_on_) return job();
    try {
      threads_.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  }

 private:
  bool threads_on_;
  std::vector<std::thread> threads_;
};

class Exports {
 public:
  Exports(const RunOptions& options, RunContext& ctx, const exporter::Overlay* overlay, const ExportFinished& finished,
          const Beforehand* beforehand)
      : options_(options), ctx_(ctx), overlay_(overlay), finished_(finished), beforehand_(beforehand) {}

  ExportResults run() {
    // One lane per export asked for, in the registry's order (the order of their lines).
    for (const Output& output : outputs())
      if (output.lane && options_.*output.path)
        lanes_.push_back(std::make_unique<Lane>(output));
    // Beside the exports only on a connection of its own; else first, on
    // the run's connection, as in a run without exports.
    const bool beside = beforehand_ && !lanes_.empty() && open_beforehand();
    if (beforehand_ && !beside) {
      beforehand_->run(ctx_);
      beforehand_->done();
    }
    if (lanes_.empty()) return std::move(results_);
    if (std::any_of(lanes_.begin(), lanes_.end(), [](const auto& l) { return l->descriptor.large_page_cache; }))
      ctx_.connection.set_page_cache(db::kExportPageCacheKiB);
    // One export alone keeps the run's connection; so do all of them, one
    // after another, when a connection of their own cannot be had.
    side_by_side_ = lanes_.size() > 1 && open_connections();
    for (auto& l : lanes_) {
      l->channel = std::make_unique<diag::Channel>(ctx_.diag);
      l->ctx = std::make_unique<RunContext>(
          RunContext{side_by_side_ ? l->own : ctx_.connection, *l->channel, ctx_.progress, &l->counter});
    }
    diag::Channel::Mark begin = ctx_.diag.mark();
    lanes_.front()->channel->go_live();
    {
      // Started first, joined last: its own thread even when the exports
      // run one after another on this one.
      Threads first(beside);
      if (beside)
        first.start([this] {
          const diag::Scope scope(*beforehand_channel_);
          RunContext c{beforehand_connection_, *beforehand_channel_, ctx_.progress};
          beforehand_->run(c);
          beforehand_finished_.set_value();
        });
      Threads threads(side_by_side_);
      bool plan_started = false;
      for (auto& l : lanes_) {
        Lane* each = l.get();
        if (each->descriptor.plan_sink) {
          if (plan_started) continue;
          plan_started = true;
          threads.start([this] {
            RunContext pass{side_by_side_ ? pass_connection_ : ctx_.connection, plan_channel(), ctx_.progress};
            run_plan(pass);
          });
        } else {
          threads.start([this, each] {
            const diag::Scope scope(*each->channel);
            run_lane(*each);
          });
        }
      }
      // Each lane's lines are shown in turn: the next one's kept lines once
      // the one before has finished, then straight through. What ran
      // beforehand is done before the first lane's outcome, and its lines
      // (it says some only when a query fails) shown right after it.
      for (std::size_t i = 0; i < lanes_.size(); ++i) {
        turns_.wait(*lanes_[i]);
        if (beside && i == 0) {
          beforehand_finished_.get_future().wait();
          beforehand_->done();
        }
        report(*lanes_[i], begin);
        if (beside && i == 0) beforehand_channel_->go_live();
        if (i + 1 < lanes_.size()) {
          begin = ctx_.diag.mark();
          lanes_[i + 1]->channel->go_live();
        }
      }
    }  // every thread joined
    return std::move(results_);
  }

 private:
  // The lanes fed by the pass over the plan, in the registry's order.
  std::vector<Lane*> plan_lanes() {
    std::vector<Lane*> fed;
    for (auto& l : lanes_)
      if (l->descriptor.plan_sink) fed.push_back(l.get());
    return fed;
  }

  // The connection and the keeping channel of what runs beforehand; false
  // when the database cannot be opened again.
  bool open_beforehand() {
    if (beforehand_connection_.open(options_.db_path, db::Connection::Access::read_only) != SQLITE_OK) return false;
    // It only reads, beside the exports: their small cache keeps memory flat.
    beforehand_connection_.set_page_cache(db::kExportPageCacheKiB);
    beforehand_channel_ = std::make_unique<diag::Channel>(ctx_.diag);
    return true;
  }

  // A read-only connection of the database for each output and one for the
  // pass over the plan; false when one cannot be had.
  bool open_connections() {
    const auto open = [&](db::Connection& c) {
      if (c.open(options_.db_path, db::Connection::Access::read_only) != SQLITE_OK) return false;
      c.set_page_cache(db::kExportPageCacheKiB);
      return true;
    };
    for (auto& l : lanes_)
      if (!open(l->own)) return false;
    return plan_lanes().empty() || open(pass_connection_);
  }

  // The channel of the pass's own lines: the first plan writer's.
  diag::Channel& plan_channel() { return plan_lanes().front()->ctx->diag; }

  // An output written whole by its writer, its records counted while it
  // writes when it counts them.
  void run_lane(Lane& l) {
    l.began = std::chrono::steady_clock::now();
    bool done;
    {
      std::optional<progress::Running> counting;
      if (l.descriptor.counted) counting.emplace(l.counter);
      done = l.descriptor.write(*l.ctx, options_, overlay_);
      if (done) closing(l);
    }
    turns_.finish(l, done);
  }

  // An export's closing line, after its time for people watching a terminal.
  static void closing(const Lane& l) {
    if (progress::shown_to_people()) {
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - l.began).count();
      diag::print<diag::Line::export_took>(l.descriptor.name, progress::duration(took).c_str());
    }
    diag::print(*l.descriptor.done);
  }

  // The pass over the plan for the plan writers asked for, on `pass`; then
  // each writer's rest (the NeTEx document's frames and the journeys copied
  // in beside the GTFS feed's small files), side by side when several are.
  void run_plan(RunContext& pass) {
    const std::vector<Lane*> fed = plan_lanes();
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<exporter::plan::PlanSink>> writers;
    std::vector<std::unique_ptr<OnItsChannel>> scoped;
    std::vector<exporter::plan::PlanSink*> sinks;
    for (Lane* l : fed) {
      l->began = began;
      writers.push_back(l->descriptor.plan_sink(*l->ctx, options_, results_));
      scoped.push_back(std::make_unique<OnItsChannel>(*writers.back(), l->ctx->diag));
      sinks.push_back(scoped.back().get());
    }
    // Each counted on the status line from the pass to its last file.
    std::vector<std::unique_ptr<progress::Running>> counting;
    for (Lane* l : fed)
      if (l->descriptor.counted) counting.push_back(std::make_unique<progress::Running>(l->counter));
    std::vector<bool> going;
    {
      const diag::Scope scope(pass.diag);
      exporter::plan::run_plan_pass(pass, sinks, going, &results_.plan_left_out);
    }
    const auto finish = [&](std::size_t i) {
      Lane& l = *fed[i];
      bool done = going[i] && sinks[i]->finish();
      if (done) {
        const diag::Scope scope(l.ctx->diag);
        Exports::closing(l);
      }
      turns_.finish(l, done);
    };
    {
      // The first one's rest here, the others' each beside it.
      Threads rest(side_by_side_);
      for (std::size_t i = 1; i < fed.size(); ++i) rest.start([&finish, i] { finish(i); });
      finish(0);
    }
    // The counts end, then the writers go, each the last made first.
    while (!counting.empty()) counting.pop_back();
    while (!writers.empty()) writers.pop_back();
  }

  // What the run does once a lane's lines are shown.
  void report(Lane& l, const diag::Channel::Mark& begin) {
    if (!l.done) results_.all_done = false;
    finished_({&l.descriptor, l.done, l.descriptor.not_completed, begin}, results_);
  }

  const RunOptions& options_;
  RunContext& ctx_;
  const exporter::Overlay* overlay_;
  const ExportFinished& finished_;
  const Beforehand* beforehand_;
  db::Connection beforehand_connection_;
  std::unique_ptr<diag::Channel> beforehand_channel_;
  std::promise<void> beforehand_finished_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  db::Connection pass_connection_;
  bool side_by_side_ = false;
  Turns turns_;
  ExportResults results_;
};

}  // namespace

ExportResults run_exports(const RunOptions& options, RunContext& ctx, const exporter::Overlay* overlay,
                          const ExportFinished& finished, const Beforehand* beforehand) {
  return Exports(options, ctx, overlay, finished, beforehand).run();
}

}  // namespace vetrix::app
