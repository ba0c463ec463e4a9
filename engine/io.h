// The engine's reads and writes of files and standard streams, with their
// failures as input/output errors in display and structured form.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace veltro {

// A system input/output error (code, kind name and system text) or one the
// engine raises itself (kind and text only).
struct IoError {
    std::optional<int> code;
    std::string kind;
    std::string message;

    static IoError from_errno(int code);
    static IoError invalid_utf8();

    // "{message} (os error {code})", or the message alone.
    std::string display() const;
    // Os { code: 2, kind: NotFound, message: "..." } or
    // Custom { kind: InvalidData, error: "..." }.
    std::string structured() const;
};

class IoFailure : public Error {
public:
    explicit IoFailure(IoError error) : Error(error.display()), error_(std::move(error)) {}
    const IoError& io_error() const { return error_; }

private:
    IoError error_;
};

// "Failed to {verb} file: {display} (kind: {kind})".
std::string format_io_error(std::string_view verb, const IoError& error);

// Whole file as bytes; throws IoFailure.
std::string read_file_bytes(const std::string& path);
// All of standard input as bytes; throws IoFailure (also when there is no
// standard input).
std::string read_stdin_bytes();
// Replaces the file's contents through a temporary file; throws IoFailure.
void write_file_bytes(const std::string& path, std::string_view bytes);

// A file output written as it is made, which replaces its target only once
// committed, as write_file_bytes does. The bytes go to the temporary file
// from the first write on; a target that is not a regular file (a device, a
// FIFO) receives them only at commit, all at once. A failure to open or
// write the file is held until commit, so that a failure met later while
// making the text is the one reported. Dropped uncommitted, it leaves the
// target as it was.
class FileOutput {
public:
    explicit FileOutput(std::string path);
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    void write(std::string_view bytes);
    // Drops everything written so far.
    void restart();
    // Throws IoFailure.
    void commit();

private:
    struct State;
    void open();
    void fail(IoError error);
    bool in_place() const;

    std::string path_;
    std::unique_ptr<State> state_;
};

// Writes to standard output; a missing standard output discards the text.
// Throws IoFailure on any other error.
void write_stdout_bytes(std::string_view bytes);

// Test seam: a thread-local hook that can make a file read or write fail
// with a given error (for failures the system cannot be made to produce,
// such as a sharing violation).
enum class IoOperation { Read, Write };
using IoFaultHook = std::function<std::optional<IoError>(IoOperation, const std::string& path)>;

class ScopedIoFault {
public:
    explicit ScopedIoFault(IoFaultHook hook);
    ~ScopedIoFault();
    ScopedIoFault(const ScopedIoFault&) = delete;
    ScopedIoFault& operator=(const ScopedIoFault&) = delete;

private:
    IoFaultHook previous_;
};

// The Windows sharing violation (system error 32) as the system reports it.
IoError sharing_violation();

}  // namespace veltro
