#include "engine/io.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "common/atomic_file.h"
#include "common/file_reader.h"
#include "common/sigpipe_hold.h"
#include "common/sys_error.h"
#include "common/text_template.h"
#include "common/write_all.h"
#include "engine/messages.h"

namespace veltro {
namespace {

IoFaultHook& fault_hook() {
    thread_local IoFaultHook hook;
    return hook;
}

void check_fault(IoOperation op, const std::string& path) {
    if (const auto& hook = fault_hook()) {
        if (auto error = hook(op, path)) throw SysFailure(std::move(*error));
    }
}

}  // namespace

std::string format_io_error(std::string_view verb, const SysError& error) {
    return fill_template(messages::kIoError, {verb, error.display(), error.kind()});
}

std::string read_file_bytes(const std::string& path) {
    check_fault(IoOperation::Read, path);
    return read_whole_file(path);
}

std::string read_stdin_bytes() {
    // A closed standard input (EBADF) fails too: it is no empty document.
    return read_to_end(STDIN_FILENO);
}

void write_file_bytes(const std::string& path, std::string_view bytes) {
    check_fault(IoOperation::Write, path);
    write_file_atomically(path, bytes);
}

struct FileOutput::State {
    std::optional<AtomicFile> file;
    std::string held;  // for a target written in place, until commit
    std::optional<SysError> failure;
};

FileOutput::FileOutput(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

FileOutput::~FileOutput() = default;

void FileOutput::fail(SysError error) {
    state_->file.reset();
    std::string().swap(state_->held);
    state_->failure = std::move(error);
}

void FileOutput::open() {
    try {
        check_fault(IoOperation::Write, path_);
        state_->file.emplace(path_);
    } catch (const SysFailure& failure) {
        fail(failure.sys_error());
    }
}

bool FileOutput::in_place() const {
    const State& s = *state_;
    return s.file && s.file->path() == s.file->target();
}

void FileOutput::write(std::string_view bytes) {
    State& s = *state_;
    if (s.failure) return;
    if (!s.file) open();
    if (!s.file) return;
    if (in_place()) {
        s.held += bytes;  // nothing goes out before commit
        return;
    }
    try {
        s.file->write(bytes);
    } catch (const SysFailure& failure) {
        fail(failure.sys_error());
    }
}

void FileOutput::restart() {
    // A target written in place has had nothing yet; it stays open (a FIFO
    // closed now would end its reader's input).
    if (in_place()) {
        std::string().swap(state_->held);
        return;
    }
    state_ = std::make_unique<State>();
}

void FileOutput::commit() {
    State& s = *state_;
    if (!s.failure && !s.file) open();
    if (s.failure) throw SysFailure(*s.failure);
    if (!s.held.empty()) s.file->write(s.held);
    s.file->commit();
}

void write_stdout_bytes(std::string_view bytes) {
    // A closed pipe must come back as EPIPE, not end the host process.
    int error = 0;
    {
        const SigpipeHold hold;
        error = write_all(STDOUT_FILENO, bytes);
    }
    if (error == EBADF) return;  // no standard output: discard
    if (error != 0) throw SysFailure(SysError{error});
}

ScopedIoFault::ScopedIoFault(IoFaultHook hook) : previous_(std::exchange(fault_hook(), std::move(hook))) {}

ScopedIoFault::~ScopedIoFault() { fault_hook() = std::move(previous_); }

}  // namespace veltro
