#include "engine/io.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "common/atomic_file.h"
#include "common/file_reader.h"
#include "common/sigpipe_hold.h"
#include "common/sys_error.h"
#include "engine/messages.h"
#include "engine/text_template.h"

namespace veltro {
namespace {

IoFaultHook& fault_hook() {
    thread_local IoFaultHook hook;
    return hook;
}

void check_fault(IoOperation op, const std::string& path) {
    if (const auto& hook = fault_hook()) {
        if (auto error = hook(op, path)) throw IoFailure(std::move(*error));
    }
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

IoError IoError::from_errno(int code) {
    const SysError error{code};
    return IoError{code, std::string(error.kind()), error.message()};
}

IoError IoError::invalid_utf8() {
    return IoError{std::nullopt, "InvalidData", std::string(messages::kInvalidUtf8Data)};
}

std::string IoError::display() const {
    if (!code) return message;
    return message + " (os error " + std::to_string(*code) + ")";
}

std::string IoError::structured() const {
    if (!code) return "Custom { kind: " + kind + ", error: " + debug_quoted(message) + " }";
    return "Os { code: " + std::to_string(*code) + ", kind: " + kind + ", message: " + debug_quoted(message) + " }";
}

std::string format_io_error(std::string_view verb, const IoError& error) {
    return fill_template(messages::kIoError, {verb, error.display(), error.kind});
}

std::string read_file_bytes(const std::string& path) {
    check_fault(IoOperation::Read, path);
    try {
        return read_whole_file(path);
    } catch (const SysFailure& failure) {
        throw IoFailure(IoError::from_errno(failure.sys_error().code));
    }
}

std::string read_stdin_bytes() {
    // A closed standard input (EBADF) fails too: it is no empty document.
    try {
        return read_to_end(STDIN_FILENO);
    } catch (const SysFailure& failure) {
        throw IoFailure(IoError::from_errno(failure.sys_error().code));
    }
}

void write_file_bytes(const std::string& path, std::string_view bytes) {
    check_fault(IoOperation::Write, path);
    try {
        write_file_atomically(path, bytes);
    } catch (const SysFailure& failure) {
        throw IoFailure(IoError::from_errno(failure.sys_error().code));
    }
}

struct FileOutput::State {
    std::optional<AtomicFile> file;
    std::string held;  // for a target written in place, until commit
    std::optional<IoError> failure;
};

FileOutput::FileOutput(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

FileOutput::~FileOutput() = default;

void FileOutput::fail(IoError error) {
    state_->file.reset();
    std::string().swap(state_->held);
    state_->failure = std::move(error);
}

void FileOutput::open() {
    try {
        check_fault(IoOperation::Write, path_);
        state_->file.emplace(path_);
    } catch (const IoFailure& failure) {
        fail(failure.io_error());
    } catch (const SysFailure& failure) {
        fail(IoError::from_errno(failure.sys_error().code));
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
        fail(IoError::from_errno(failure.sys_error().code));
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
    if (s.failure) throw IoFailure(*s.failure);
    try {
        if (!s.held.empty()) s.file->write(s.held);
        s.file->commit();
    } catch (const SysFailure& failure) {
        throw IoFailure(IoError::from_errno(failure.sys_error().code));
    }
}

void write_stdout_bytes(std::string_view bytes) {
    // A closed pipe must come back as EPIPE, not end the host process.
    int error = 0;
    {
        const SigpipeHold hold;
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    if (error == EBADF) return;  // no standard output: discard
    if (error != 0) throw IoFailure(IoError::from_errno(error));
}

ScopedIoFault::ScopedIoFault(IoFaultHook hook) : previous_(std::exchange(fault_hook(), std::move(hook))) {}

ScopedIoFault::~ScopedIoFault() { fault_hook() = std::move(previous_); }

IoError sharing_violation() {
    return IoError{32, "Uncategorized",
                   "The process cannot access the file because it is being used by another process."};
}

}  // namespace veltro
