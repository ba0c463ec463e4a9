// The engine's reads and writes of files and standard streams, with their
// failures as input/output errors in display and structured form.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/sys_error.h"

namespace veltro {

// "Failed to {verb} file: {display} (kind: {kind})".
std::string format_io_error(std::string_view verb, const SysError& error);

// Whole file as bytes; throws SysFailure.
std::string read_file_bytes(const std::string& path);
// All of standard input as bytes; throws SysFailure (also when there is no
// standard input).
std::string read_stdin_bytes();
// Replaces the file's contents through a temporary file; throws SysFailure.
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
    // Throws SysFailure.
    void commit();

private:
    struct State;
    void open();
    void fail(SysError error);
    bool in_place() const;

    std::string path_;
    std::unique_ptr<State> state_;
};

// Writes to standard output; a missing standard output discards the text.
// Throws SysFailure on any other error.
void write_stdout_bytes(std::string_view bytes);

// Test seam: a thread-local hook that can make a file read or write fail
// with a given error (for failures the system cannot be made to produce,
// such as a sharing violation).
enum class IoOperation { Read, Write };
using IoFaultHook = std::function<std::optional<SysError>(IoOperation, const std::string& path)>;

class ScopedIoFault {
public:
    explicit ScopedIoFault(IoFaultHook hook);
    ~ScopedIoFault();
    ScopedIoFault(const ScopedIoFault&) = delete;
    ScopedIoFault& operator=(const ScopedIoFault&) = delete;

private:
    IoFaultHook previous_;
};

}  // namespace veltro
