// The thread list: one entry per thread with its context record and its stack, whose bytes are
// the memory list's (readers find stack memory only there). When an exception is given, the
// crashing thread's entry carries the context at the fault, so a stack walk starts there; the
// exception stream points at that same record.
#pragma once

#include "minidump/snapshot/process_snapshot.h"
#include "minidump/writer/memory_list_writer.h"
#include "minidump/writer/stream_writer.h"

namespace ozm::minidump {

class thread_list_writer : public stream_writer {
  public:
    thread_list_writer(const process_snapshot& snapshot, const memory_list_writer& memory)
        : snapshot_(snapshot), memory_(memory) {}
    std::uint32_t type() const override { return format::thread_list; }
    void layout(layout_pass& layout) override;
    void write(write_pass& pass) const override;
    // The context record of thread `tid`, or an empty location.
    format::location context_of(std::uint32_t tid) const;

  private:
    const process_snapshot& snapshot_;
    const memory_list_writer& memory_;
    std::vector<format::location> contexts_;
};

class exception_writer : public stream_writer {
  public:
    exception_writer(const exception_snapshot& exception, const thread_list_writer& threads)
        : exception_(exception), threads_(threads) {}
    std::uint32_t type() const override { return format::exception; }
    void layout(layout_pass& layout) override;
    void write(write_pass& pass) const override;

  private:
    const exception_snapshot& exception_;
    const thread_list_writer& threads_;
    format::location own_context_{};
};

}  // namespace ozm::minidump
