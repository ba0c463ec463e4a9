// The DOCX side of the commands: one function per command, each taking the
// command's checked input and doing the package reading or writing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/writer/counts.h"
#include "engine/options.h"
#include "model/ast.h"

namespace veltro::docx_bridge {

// The package bytes to a document tree, read whole (images are written
// below the run's directory): what read and read-format give block by block.
Pandoc read_document(std::string_view package_bytes, const RunOptions& options);

// read, read-format: the same block by block. Each top-level block goes to `sink`
// once it is complete; the bytes and what the package held for a block are
// let go as reading proceeds.
// A top-level paragraph that is a lone Para goes to `paragraph` instead,
// when given, as a source of its inlines a slice at a time (filling its
// argument; false at the end), so that a long one is never held whole, with
// about how many bytes of text the paragraph is known to hold (0: unknown).
// Given `discard`, which drops all the two were given, a big document may
// be read in one pass that is undone and read again when it must be (see
// convert::ReadOptions::discard).
void read_document_blocks(
    std::string package_bytes, const RunOptions& options, const std::function<void(Block&&)>& sink,
    const std::function<void(const std::function<bool(Inlines&)>&, std::size_t)>& paragraph = {},
    const std::function<void()>& discard = {});

// read-images: the image paths reading the package would produce.
std::vector<std::string> list_package_images(std::string_view package_bytes, const RunOptions& options);

// write: Markdown text to a DOCX package written to options.output, read
// and written a top-level block at a time (`observe` sees each batch of
// blocks before it is written); the output is created only once the package
// is built. What the writer counts is added to `counts` as it goes.
void write_markdown_document(std::string text, const RunOptions& options,
                             const std::function<void(const Blocks&)>& observe, convert::WriterCounts& counts);

// write-images: the image references of Markdown text (the pictures that
// writing it could not embed added to `counts`).
std::vector<std::string> list_markdown_images(std::string_view markdown, const RunOptions& options,
                                              convert::WriterCounts& counts);

// import-folder, after its input checks: every Markdown file below
// options.input into one package written to options.output (`observe` sees
// the documents once all are read; the writer's counts go to `counts`).
void write_folder_document(const RunOptions& options,
                           const std::function<void(std::span<const Pandoc* const>)>& observe,
                           convert::WriterCounts& counts);

}  // namespace veltro::docx_bridge
